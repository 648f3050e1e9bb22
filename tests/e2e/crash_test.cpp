// A client killed while connected leaves its journal behind; the boot-time restore puts every
// journalled adapter back and removes the journal and the hook.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/netdns.hpp"
#include "e2e/e2e_fixture.hpp"

namespace vesk::e2e {
namespace {

// Runs the child with its standard output on a pipe; reads its first line.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;

  explicit Child(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    out = fdopen(fds[0], "r");
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out) fclose(out);
  }
  std::string line() {
    char buf[4096];
    if (!out || !fgets(buf, sizeof buf, out)) return "";
    return buf;
  }
  int killHard() {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
};

TEST_F(EndToEnd, KilledWhileOnThenTheBootRestorePutsEverythingBack) {
  service.confirmedAccount("crash@example.com");
  const std::string machineFile = dir.str() + "/machine.json";
  FileNetwork machine(machineFile, dir.str() + "/data");
  machine.addAdapter(3, "eth0", "1.1.1.1,8.8.8.8");
  machine.addAdapter(4, "wlan0", "");

  ASSERT_EQ(machine.serversOf("eth0"), "1.1.1.1,8.8.8.8");
  Child child({VESK_CRASH_CHILD, machineFile, service.base(), std::to_string(service.dnsPort()),
               "crash@example.com", "goodpass99"});
  ASSERT_GT(child.pid, 0);
  ASSERT_EQ(child.line(), "on\n");
  const int status = child.killHard();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // What the killed run left: changed adapters, the journal, the hook.
  EXPECT_EQ(machine.serversOf("eth0"), "127.0.0.1");
  EXPECT_EQ(machine.serversOf("wlan0"), "127.0.0.1");
  EXPECT_TRUE(machine.hookInstalled());
  const std::string journalPath = appliedPath(machine, realSystem);
  ASSERT_TRUE(std::filesystem::exists(journalPath));

  restoreAll(machine, realSystem);
  EXPECT_EQ(machine.serversOf("eth0"), "1.1.1.1,8.8.8.8");
  EXPECT_EQ(machine.serversOf("wlan0"), "");
  EXPECT_FALSE(machine.hookInstalled());
  EXPECT_FALSE(std::filesystem::exists(journalPath));
}

}  // namespace
}  // namespace vesk::e2e
