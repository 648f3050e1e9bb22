// The updater's private folder. An installer from it runs with the user's rights and, on
// Windows, elevated, so nobody else may place or swap files in it: it is always made afresh
// with mode 0700, and the old one is removed through directory descriptors that never follow a
// link, so a link planted in its place (or inside it) is removed as a link and whatever it
// points to stays untouched.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/no_follow_linux.hpp"
#include "platform/linux/system_linux.hpp"

namespace vesk {
namespace {

struct DirClose {
  void operator()(DIR* d) const { closedir(d); }
};

std::string failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::optional<std::string> removeEntry(int dir, const std::string& name, const std::string& shown);

// Removes everything inside the folder open as `fd`, which it takes over.
std::optional<std::string> emptyFolder(int fd, const std::string& shown) {
  std::unique_ptr<DIR, DirClose> d(fdopendir(fd));
  if (!d) {
    const auto err = failure("cannot read", shown);
    ::close(fd);
    return err;
  }
  // The names first: entries removed while the stream reads may or may not be listed.
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = readdir(d.get())) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) return failure("cannot read", shown);
  for (const auto& name : names) {
    if (auto err = removeEntry(dirfd(d.get()), name, shown + "/" + name)) return err;
  }
  return std::nullopt;
}

// Removes `name` inside the folder `dir`: a file or a link as itself, a folder with its
// content. An entry that is gone already counts as removed.
std::optional<std::string> removeEntry(int dir, const std::string& name, const std::string& shown) {
  if (unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return std::nullopt;
  if (errno != EISDIR && errno != EPERM) return failure("cannot remove", shown);
  // A folder. O_NOFOLLOW: should it have been swapped for a link meanwhile, opening fails
  // rather than entering the link's target.
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failure("cannot open", shown);
  if (auto err = emptyFolder(fd, shown)) return err;
  if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return failure("cannot remove", shown);
  }
  return std::nullopt;
}

// Creates every missing folder of the absolute or relative `path` with mode 0700, whatever the
// umask; existing ones stay as they are.
void makeParents(const std::string& path) {
  auto make = [](const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0) ::chmod(dir.c_str(), 0700);
  };
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    make(path.substr(0, at));
  }
  make(path);
}

}  // namespace

std::optional<std::string> LinuxSystem::freshPrivateFolder(const std::string& path) {
  std::string clean = path;
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  const std::size_t slash = clean.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : clean.substr(0, slash ? slash : 1);
  const std::string name = slash == std::string::npos ? clean : clean.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "not a folder name: " + path;

  // The parents are the user's own temporary folder; they are taken as they are.
  makeParents(parent);
  UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return failure("cannot open", parent);

  if (auto err = removeEntry(dir.get(), name, clean)) return err;
  // mkdirat never takes over what stands there: anything that came back in between fails it.
  if (mkdirat(dir.get(), name.c_str(), 0700) != 0) return failure("cannot create", clean);
  // The mode exactly, whatever the umask took away.
  UniqueFd made(openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (made.get() < 0 || fchmod(made.get(), 0700) != 0) return failure("cannot protect", clean);
  return std::nullopt;
}

}  // namespace vesk
