/*
 * Opens folders and files by descending from the root one name at a time without following
 * symbolic links, and judges by owner and mode bits who else could alter them. A read splits the
 * path, opens the folder, opens the file relative to that descriptor and checks it before taking
 * its content. The check of an executable works on paths instead, through the caller's stat
 * function, from the file up to the root. Failed opens report their reason in errno.
 */
#include "platform/linux/no_follow_linux.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vesk {
namespace {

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
  // Reached only at end of file: after a read error the bytes gathered so far stay in the text,
  // but it is not marked found.
  out.found = true;
}

}  // namespace

// Closing keeps errno: a failed open's reason is read after the descriptors before it closed.
UniqueFd::~UniqueFd() {
  if (fd_ >= 0) {
    const int err = errno;
    close(fd_);
    errno = err;
  }
}

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    UniqueFd old(std::exchange(fd_, std::exchange(other.fd_, -1)));
  }
  return *this;
}

std::string errnoText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

bool trustedOwner(uid_t uid) {
  return uid == 0 || uid == geteuid();
}

std::optional<std::string> folderDistrust(const struct stat& st) {
  if (!trustedOwner(st.st_uid)) return "owned by user " + std::to_string(st.st_uid);
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return std::string("others may write in it");
  return std::nullopt;
}

// "/etc/hosts" gives "/etc" and "hosts"; "/hosts" gives "/" and "hosts". A relative "a/b" passes
// here and is refused by openFolderNoFollow.
bool splitPath(const std::string& path, std::string& dir, std::string& name) {
  const auto cut = path.find_last_of('/');
  if (cut == std::string::npos || cut + 1 == path.size()) return false;
  dir = cut == 0 ? "/" : path.substr(0, cut);
  name = path.substr(cut + 1);
  return name != "." && name != "..";
}

UniqueFd openFolderNoFollow(const std::string& dir, bool create, mode_t mode) {
  // O_NOFOLLOW guards only the last name of a path, hence one openat for each component.
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  if (!dir.starts_with('/')) {
    errno = EINVAL;
    return UniqueFd(-1);
  }
  UniqueFd at(open("/", kFlags));
  for (std::size_t start = 1; at.get() >= 0 && start < dir.size();) {
    // With no further slash, find gives npos and min turns it into the length; start then lands
    // past the end and the loop stops.
    const std::size_t end = std::min(dir.find('/', start), dir.size());
    const std::string name = dir.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;  // "//"
    if (name == "." || name == "..") {
      errno = EINVAL;
      return UniqueFd(-1);
    }
    UniqueFd next(openat(at.get(), name.c_str(), kFlags));
    if (next.get() < 0 && errno == ENOENT && create) {
      // What stands on the way is left as it is and refused by the open that follows.
      if (mkdirat(at.get(), name.c_str(), mode) != 0 && errno != EEXIST) return UniqueFd(-1);
      next = UniqueFd(openat(at.get(), name.c_str(), kFlags));
    }
    // Closes the parent folder. After a failed open this stores -1, which ends the loop with errno
    // still telling why.
    at = std::move(next);
  }
  return at;
}

std::optional<std::string> executableDistrust(const std::string& exe, const StatNoFollow& stat) {
  std::string dir, name;
  if (!exe.starts_with('/') || !splitPath(exe, dir, name)) return "not a program path: " + exe;
  struct stat st {};
  if (const int err = stat(exe, st)) return errnoText(exe, err);
  if (!S_ISREG(st.st_mode)) return exe + ": not a plain file";
  if (!trustedOwner(st.st_uid)) return exe + ": owned by user " + std::to_string(st.st_uid);
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return exe + ": others may write in it";
  for (bool own = true;; own = false) {
    if (const int err = stat(dir, st)) return errnoText(dir, err);
    if (!S_ISDIR(st.st_mode)) return dir + ": not a folder";
    if (!trustedOwner(st.st_uid)) return dir + ": owned by user " + std::to_string(st.st_uid);
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // The sticky bit excuses a shared folder higher up, since others cannot rename or remove
    // entries there that they do not own. The folder holding the program gets no such excuse: mode
    // 1777 passes as an ancestor but not as the direct parent.
    if (othersWrite && (own || !(st.st_mode & S_ISVTX))) return dir + ": others may write in it";
    if (dir == "/") return std::nullopt;
    const auto cut = dir.find_last_of('/');
    dir = cut == 0 ? "/" : dir.substr(0, cut);
  }
}

FileText readFileNoFollow(const std::string& path, FileRefusal refuse) {
  FileText out;
  std::string dir, name;
  if (!splitPath(path, dir, name)) {
    out.error = "not a file path: " + path;
    return out;
  }
  const UniqueFd folder = openFolderNoFollow(dir);
  if (folder.get() < 0) {
    // A missing folder or file is no error: the result comes back without error text.
    if (errno != ENOENT) out.error = errnoText("cannot open " + dir, errno);
    return out;
  }
  const UniqueFd file(openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno != ENOENT) {
      out.error = errno == ELOOP ? std::string("a symbolic link") : errnoText("cannot open", errno);
    }
    return out;
  }
  struct stat st {};
  // Examines the opened descriptor, not the name, so the file judged is the one read even if the
  // name is replaced meanwhile.
  if (fstat(file.get(), &st) != 0) {
    out.error = errnoText("cannot read", errno);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = "not a plain file";
    return out;
  }
  if (auto reason = refuse(st)) {
    out.error = std::move(reason);
    return out;
  }
  readAll(file.get(), out);
  return out;
}

}  // namespace vesk
