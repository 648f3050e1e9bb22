#include "platform/linux/no_follow_linux.hpp"

#include <fcntl.h>
#include <unistd.h>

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
  out.found = true;
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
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

bool splitPath(const std::string& path, std::string& dir, std::string& name) {
  const auto cut = path.find_last_of('/');
  if (cut == std::string::npos || cut + 1 == path.size()) return false;
  dir = cut == 0 ? "/" : path.substr(0, cut);
  name = path.substr(cut + 1);
  return name != "." && name != "..";
}

int makeFolders(const std::string& dir, mode_t mode) {
  // What stands on the way is left as it is: the caller judges the folder once it has opened it.
  for (std::size_t at = 1; at < dir.size(); ++at) {
    if (dir[at] == '/') mkdir(dir.substr(0, at).c_str(), mode);
  }
  return mkdir(dir.c_str(), mode) == 0 || errno == EEXIST ? 0 : errno;
}

UniqueFd openFolderNoFollow(const std::string& dir) {
  return UniqueFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
