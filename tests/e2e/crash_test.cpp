// A client killed while connected leaves its journal behind; the boot-time restore puts every
// journalled adapter back and removes the journal and the hook.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/dns/netdns.hpp"
#include "e2e/child_process.hpp"
#include "e2e/e2e_fixture.hpp"

namespace vesk::e2e {
namespace {

TEST_F(EndToEnd, KilledWhileOnThenTheBootRestorePutsEverythingBack) {
  service.confirmedAccount("crash@example.com");
  const std::string machineFile = dir.str() + "/machine.json";
  FileNetwork machine(machineFile, dir.str() + "/data");
  machine.addAdapter(3, "eth0", "1.1.1.1,8.8.8.8");
  machine.addAdapter(4, "wlan0", "");

  ASSERT_EQ(machine.serversOf("eth0"), "1.1.1.1,8.8.8.8");
  ChildProcess child({VESK_CRASH_CHILD, "connect", "connect: on", machineFile, service.base(),
                      std::to_string(service.dnsPort()), "crash@example.com", "goodpass99"});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.line(), "at connect: on");
  const int status = child.killHard();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // What the killed run left: changed adapters, the journal, the hook.
  EXPECT_EQ(machine.serversOf("eth0"), "127.0.0.1");
  EXPECT_EQ(machine.serversOf("wlan0"), "127.0.0.1");
  EXPECT_TRUE(machine.hookInstalled());
  const std::string journalPath = appliedPath(machine);
  ASSERT_TRUE(std::filesystem::exists(journalPath));

  restoreAll(machine, realSystem);
  EXPECT_EQ(machine.serversOf("eth0"), "1.1.1.1,8.8.8.8");
  EXPECT_EQ(machine.serversOf("wlan0"), "");
  EXPECT_FALSE(machine.hookInstalled());
  EXPECT_FALSE(std::filesystem::exists(journalPath));
}

}  // namespace
}  // namespace vesk::e2e
