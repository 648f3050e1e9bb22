#include "platform/linux/shell/single_instance_linux.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace vesk {
namespace {

std::string lockPath(const std::string& key) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return std::string(runtime) + "/" + key + ".lock";
  // No per-user runtime folder: keep users apart by uid in the shared temporary folder.
  return "/tmp/" + key + "-" + std::to_string(getuid()) + ".lock";
}

}  // namespace

SingleInstance::SingleInstance(const std::string& key) {
  fd_ = open(lockPath(key).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A lock file that cannot be opened must not keep the program from starting.
  if (fd_ < 0) {
    acquired_ = true;
    return;
  }
  acquired_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace vesk
