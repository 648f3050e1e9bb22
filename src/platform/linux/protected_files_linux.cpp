// The machine folders and the per-user settings file on Linux. The machine folders: a folder is
// believed only when it is a real folder (never a symbolic link) owned by root or by the account
// running the program, and writable by nobody else; a file in it only when it is a plain file of
// the same owners. Everything goes through descriptors opened with O_NOFOLLOW, so a link swapped in
// is never entered.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/system_linux.hpp"

namespace vesk {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool trustedOwner(uid_t uid) {
  return uid == 0 || uid == geteuid();
}

std::string errnoText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

std::optional<std::string> checkFolder(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errnoText("cannot read the folder", errno);
  if (!S_ISDIR(st.st_mode)) return std::string("not a folder");
  if (!trustedOwner(st.st_uid)) return "owned by user " + std::to_string(st.st_uid);
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return std::string("others may write in it");
  return std::nullopt;
}

// Splits "/a/b/name" into the folder and the last component.
bool split(const std::string& path, std::string& dir, std::string& name) {
  const auto cut = path.find_last_of('/');
  if (cut == std::string::npos || cut + 1 == path.size()) return false;
  dir = cut == 0 ? "/" : path.substr(0, cut);
  name = path.substr(cut + 1);
  return name != "." && name != "..";
}

// Reads an opened file to its end into out: found, or the error that stopped it.
void readAll(int fd, FileText& out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = errnoText("cannot read", errno);
      return;
    }
    out.text.append(buf, static_cast<std::size_t>(n));
  }
  out.found = true;
}

}  // namespace

std::optional<std::string> LinuxSystem::trustMachineFolder(const std::string& dir, bool create) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    std::string parent, name;
    if (!split(dir, parent, name)) return "not a folder path: " + dir;
    // Missing parents too; whatever exists is judged below, through the folder itself.
    for (std::size_t at = 1; at < dir.size(); ++at) {
      if (dir[at] == '/') mkdir(dir.substr(0, at).c_str(), 0755);
    }
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
      return errnoText("cannot create " + dir, errno);
    }
    fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    // O_NOFOLLOW on a link gives ELOOP; O_DIRECTORY on anything else ENOTDIR.
    return errno == ELOOP ? std::string("a symbolic link") : errnoText("cannot open " + dir, errno);
  }
  const Fd folder(fd);
  return checkFolder(folder.get());
}

FileText LinuxSystem::readMachineFile(const std::string& path) {
  FileText out;
  std::string dir, name;
  if (!split(path, dir, name)) {
    out.error = "not a file path: " + path;
    return out;
  }
  const Fd folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    if (errno != ENOENT) out.error = errnoText("cannot open " + dir, errno);
    return out;
  }
  const Fd file(openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno != ENOENT) {
      out.error = errno == ELOOP ? std::string("a symbolic link") : errnoText("cannot open", errno);
    }
    return out;
  }
  struct stat st {};
  if (fstat(file.get(), &st) != 0) {
    out.error = errnoText("cannot read", errno);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = "not a plain file";
    return out;
  }
  if (!trustedOwner(st.st_uid)) {
    out.error = "owned by user " + std::to_string(st.st_uid);
    return out;
  }
  readAll(file.get(), out);
  return out;
}

FileText LinuxSystem::readUserFile(const std::string& path) {
  FileText out;
  std::string dir, name;
  if (!split(path, dir, name)) {
    out.error = "not a file path: " + path;
    return out;
  }
  const Fd folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    if (errno != ENOENT) out.error = errnoText("cannot open " + dir, errno);
    return out;
  }
  const Fd file(openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno != ENOENT) out.error = errnoText("cannot open " + path, errno);
    return out;
  }
  struct stat st {};
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    out.error = "not a plain file of one name";
    return out;
  }
  readAll(file.get(), out);
  return out;
}

std::optional<std::string> LinuxSystem::writeUserFile(const std::string& path,
                                                      const std::string& text) {
  std::string dir, name;
  if (!split(path, dir, name)) return "not a file path: " + path;
  // Missing folders are made private to the user; existing ones are left as they are.
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    mkdir(dir.substr(0, at).c_str(), 0700);
  }
  const Fd folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    return errno == ELOOP ? "the folder is a symbolic link"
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
    const Fd file(fd);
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
  if (!split(path, dir, name)) return false;
  const Fd folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return errno == ENOENT;
  // unlinkat removes a link itself, never what it points to, and no folder without AT_REMOVEDIR.
  if (unlinkat(folder.get(), name.c_str(), 0) != 0) return errno == ENOENT;
  return fsync(folder.get()) == 0;
}

}  // namespace vesk
