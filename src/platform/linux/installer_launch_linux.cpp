// The installer's launcher on Linux: the same contract as the Windows command line (let the
// program end, run the installer with /S and wait for it, start the program again), carried
// out by /bin/sh with a fixed script. The paths reach the shell only as arguments, never as
// script text.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/system_linux.hpp"

extern char** environ;

namespace vesk {
namespace {

// Reads its standard input until end of file, which comes when this program has exited and
// with it the pipe's other end; then "$1" is the installer and "$2" the program.
constexpr char kScript[] = "while read -r _; do :; done; \"$1\" /S; [ -z \"$2\" ] || exec \"$2\"";

// The write ends of the launchers' pipes. They are never closed: the kernel closes them when
// this process ends, which is the moment the launchers wait for.
std::mutex heldMu;
std::vector<int> heldUntilExit;

struct FileActions {
  posix_spawn_file_actions_t a;
  FileActions() { posix_spawn_file_actions_init(&a); }
  ~FileActions() { posix_spawn_file_actions_destroy(&a); }
};

struct SpawnAttr {
  posix_spawnattr_t a;
  SpawnAttr() { posix_spawnattr_init(&a); }
  ~SpawnAttr() { posix_spawnattr_destroy(&a); }
};

}  // namespace

std::optional<std::string> LinuxSystem::startInstaller(const std::string& installer,
                                                       const std::string& program) {
  // The file was written with mode 0666 less the umask; it is run, so it must be executable. It
  // lies in the private download folder, so nobody else gains anything from that.
  if (::chmod(installer.c_str(), 0700) != 0) {
    return "cannot make the installer executable: " + std::string(std::strerror(errno));
  }

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "pipe: " + std::string(std::strerror(errno));

  FileActions actions;
  posix_spawn_file_actions_adddup2(&actions.a, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions.a, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions.a, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions.a, 3);

  // Its own session, so that closing the terminal or the program's process group does not take
  // it along; default signal handling and an empty signal mask, whatever this program set.
  SpawnAttr attr;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr.a, &none);
  posix_spawnattr_setsigdefault(&attr.a, &all);
  posix_spawnattr_setflags(&attr.a,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string arg0 = "sh", arg1 = "-c", script = kScript, name = "vesk-update";
  std::string installerArg = installer, programArg = program;
  char* argv[] = {arg0.data(),         arg1.data(),       script.data(), name.data(),
                  installerArg.data(), programArg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/bin/sh", &actions.a, &attr.a, argv, environ);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    return "cannot start /bin/sh: " + std::string(std::strerror(rc));
  }
  std::lock_guard lock(heldMu);
  heldUntilExit.push_back(fds[1]);
  return std::nullopt;
}

}  // namespace vesk
