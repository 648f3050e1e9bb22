/*
 * Finds a command in a given list of folders and runs it to its end, collecting what it prints. An
 * empty result of findProgram can go straight to runProcess, whose check for a leading slash turns
 * it into a launch error. runProcess gives the child the write end of a pipe, closes its own copy,
 * reads to end of file and then reaps the child. Failures up to the spawn are told in launchError;
 * after it, the outcome is in exitCode.
 */
#include "platform/linux/process_linux.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesk {
namespace {

// Closes the descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t a;
  SpawnActions() { posix_spawn_file_actions_init(&a); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&a); }
};

}  // namespace

std::string findProgram(const std::string& name, const std::vector<std::string>& folders) {
  // A slash could lead out of the folder, as "../x" would.
  if (name.empty() || name.find('/') != std::string::npos) return {};
  for (const auto& dir : folders) {
    if (!dir.starts_with('/')) continue;
    const std::string path = dir + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args) {
  ProcessResult r;
  if (!program.starts_with('/')) {
    r.launchError = "exec: \"" + program + "\": not found in the system's folders";
    return r;
  }
  int fds[2];
  // Close-on-exec, so children started by other threads meanwhile do not hold the pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    r.launchError = std::string("pipe: ") + std::strerror(errno);
    return r;
  }
  Fd readEnd{fds[0]}, writeEnd{fds[1]};

  SpawnActions actions;
  posix_spawn_file_actions_addopen(&actions.a, 0, "/dev/null", O_RDONLY, 0);
  // The copies made as 1 and 2 do not inherit close-on-exec, so they outlive the exec while the
  // pipe's own descriptors close.
  posix_spawn_file_actions_adddup2(&actions.a, writeEnd.fd, 1);
  posix_spawn_file_actions_adddup2(&actions.a, writeEnd.fd, 2);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: the path is used as given, never searched for.
  const int err = posix_spawn(&pid, program.c_str(), &actions.a, nullptr, argv.data(),
                              const_cast<char* const*>(kCommandEnvironment));
  if (err != 0) {
    r.launchError = "exec: \"" + program + "\": " + std::strerror(err);
    return r;
  }
  r.started = true;
  // While this copy is open, read would never report end of file. The -1 keeps the destructor from
  // closing the number again.
  close(writeEnd.fd);
  writeEnd.fd = -1;

  char buf[4096];
  for (;;) {
    const ssize_t n = read(readEnd.fd, buf, sizeof buf);
    if (n > 0) {
      r.output.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  // Waiting before the pipe is drained could hang: a child blocked on a full pipe never exits.
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    r.exitCode = -1;  // the outcome is unknown, so it is no success
  } else if (WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // As shells report it: SIGKILL, 9, gives 137.
    r.exitCode = 128 + WTERMSIG(status);
  }
  return r;
}

}  // namespace vesk
