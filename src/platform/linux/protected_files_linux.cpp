// The machine folders and the per-user settings file on Linux. The machine folders: a folder is
// believed only when it is a real folder (never a symbolic link) owned by root or by the account
// running the program, and writable by nobody else; a file in it only when it is a plain file of
// the same owners. Everything goes through descriptors opened with O_NOFOLLOW, so a link swapped in
// is never entered.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/no_follow_linux.hpp"
#include "platform/linux/system_linux.hpp"

namespace vesk {
namespace {

std::optional<std::string> machineFileRefusal(const struct stat& st) {
  if (!trustedOwner(st.st_uid)) return "owned by user " + std::to_string(st.st_uid);
  return std::nullopt;
}

// A file of other names (hard links) may be one the user could not have read by itself.
std::optional<std::string> userFileRefusal(const struct stat& st) {
  if (st.st_nlink != 1) return std::string("not a plain file of one name");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> LinuxSystem::trustMachineFolder(const std::string& dir, bool create) {
  // Missing parents too; whatever exists is judged below, through the folder itself.
  const UniqueFd folder = openFolderNoFollow(dir, create, 0755);
  if (folder.get() < 0) {
    // O_NOFOLLOW on a link gives ELOOP; O_DIRECTORY on anything else ENOTDIR.
    return errno == ELOOP ? std::string("a symbolic link") : errnoText("cannot open " + dir, errno);
  }
  struct stat st {};
  if (fstat(folder.get(), &st) != 0) return errnoText("cannot read the folder", errno);
  if (!S_ISDIR(st.st_mode)) return std::string("not a folder");
  return folderDistrust(st);
}

FileText LinuxSystem::readMachineFile(const std::string& path) {
  return readFileNoFollow(path, machineFileRefusal);
}

FileText LinuxSystem::readUserFile(const std::string& path) {
  return readFileNoFollow(path, userFileRefusal);
}

std::optional<std::string> LinuxSystem::writeUserFile(const std::string& path,
                                                      const std::string& text) {
  std::string dir, name;
  if (!splitPath(path, dir, name)) return "not a file path: " + path;
  // Missing folders are made private to the user; existing ones are left as they are. No
  // link on the way is followed, the settings folder's nor one above it.
  const UniqueFd folder = openFolderNoFollow(dir, true, 0700);
  if (folder.get() < 0) {
    return errno == ELOOP ? "a folder on the way is a symbolic link"
                          : errnoText("cannot open " + dir, errno);
  }
  // A new file of a name nobody could have prepared; never an existing one, which may be a
  // link or a second name of another file.
  const std::string tmp = name + "." + std::to_string(getpid()) + ".tmp";
  unlinkat(folder.get(), tmp.c_str(), 0);
  const int fd =
      openat(folder.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errnoText("cannot create " + tmp, errno);
  bool ok = true;
  {
    const UniqueFd file(fd);
    for (std::size_t at = 0; ok && at < text.size();) {
      const ssize_t n = write(file.get(), text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) at += static_cast<std::size_t>(n);
    }
    ok = ok && fsync(file.get()) == 0;
  }
  // renameat replaces whatever has the name, a link included, and follows nothing.
  if (!ok || renameat(folder.get(), tmp.c_str(), folder.get(), name.c_str()) != 0) {
    const int err = errno;
    unlinkat(folder.get(), tmp.c_str(), 0);
    return errnoText("cannot write " + path, err);
  }
  return std::nullopt;
}

bool LinuxSystem::removeMachineFile(const std::string& path) {
  std::string dir, name;
  if (!splitPath(path, dir, name)) return false;
  const UniqueFd folder = openFolderNoFollow(dir);
  if (folder.get() < 0) return errno == ENOENT;
  // unlinkat removes a link itself, never what it points to, and no folder without AT_REMOVEDIR.
  if (unlinkat(folder.get(), name.c_str(), 0) != 0) return errno == ENOENT;
  return fsync(folder.get()) == 0;
}

}  // namespace vesk
