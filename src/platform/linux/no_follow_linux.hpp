// Opening the files this program trusts (the machine folders and the user's settings) without
// ever following a symbolic link: a folder is opened with O_NOFOLLOW, and what is in it only
// through that folder's descriptor, so a link swapped in for either is refused, never entered.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "core/ports/system.hpp"

namespace vesk {

// A file descriptor, closed when it goes out of scope; negative when there is none.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  int get() const { return fd_; }

 private:
  int fd_;
};

// "what: the text of err".
std::string errnoText(const std::string& what, int err);

// Root or the account running the program.
bool trustedOwner(uid_t uid);

// Why a folder of these attributes cannot be believed: another owner than trustedOwner allows,
// or others may write in it. Nothing when it can be.
std::optional<std::string> folderDistrust(const struct stat& st);

// Splits "/a/b/name" into the folder and the last component; false when the path has no
// folder, or ends in a slash, "." or "..".
bool splitPath(const std::string& path, std::string& dir, std::string& name);

// `dir`, an absolute path, opened for reading and for the *at calls one folder at a time from
// "/", each with O_NOFOLLOW: no link anywhere on the way is followed, so whoever may change a
// folder above cannot send the program elsewhere. With `create`, missing folders are made on
// the way with `mode`; existing ones stay as they are. Negative when it fails, with errno
// ELOOP for a link, ENOTDIR for anything else that is not a folder, EINVAL for a relative path
// or a "." or ".." in it.
UniqueFd openFolderNoFollow(const std::string& dir, bool create = false, mode_t mode = 0700);

// lstat(2) as the check below sees it: 0, or the error. A seam for the tests' folder layouts.
using StatNoFollow = std::function<int(const std::string& path, struct stat& st)>;

// Why someone else than root and the program's own account could replace the program at `exe`
// (an absolute path without links, as /proc/self/exe gives it), so that a service must not
// run it as root: the file is another's or writable by others, or a folder from its own up to
// "/" is not a folder (a link), is another's, or others may write in it. A folder others may
// write in counts only when it is sticky and not the program's own: then nobody but the owner
// of a name in it may rename or remove that name, and the folder below it on the way is
// checked to be the trusted owners'. Nothing when nobody else can.
std::optional<std::string> executableDistrust(const std::string& exe, const StatNoFollow& stat);

// Why a file of these attributes must not be read; nothing when it may be.
using FileRefusal = std::optional<std::string> (*)(const struct stat& st);

// The whole plain file `path`, opened through its folder without following a link in either;
// refused when the file is a link or anything but a plain file, or `refuse` names a reason.
// A missing folder or file is not found, not an error.
FileText readFileNoFollow(const std::string& path, FileRefusal refuse);

}  // namespace vesk
