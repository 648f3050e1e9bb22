// Opening the files this program trusts (the machine folders and the user's settings) without
// ever following a symbolic link: a folder is opened with O_NOFOLLOW, and what is in it only
// through that folder's descriptor, so a link swapped in for either is refused, never entered.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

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

// Makes every missing folder of `dir`, its parents first, with `mode`; existing ones stay as
// they are. The error of making `dir` itself, 0 when it is made or was there.
int makeFolders(const std::string& dir, mode_t mode);

// `dir` opened for reading and for the *at calls, without following a link: negative, with
// errno ELOOP for a link and ENOTDIR for anything else that is not a folder, when it fails.
UniqueFd openFolderNoFollow(const std::string& dir);

// Why a file of these attributes must not be read; nothing when it may be.
using FileRefusal = std::optional<std::string> (*)(const struct stat& st);

// The whole plain file `path`, opened through its folder without following a link in either;
// refused when the file is a link or anything but a plain file, or `refuse` names a reason.
// A missing folder or file is not found, not an error.
FileText readFileNoFollow(const std::string& path, FileRefusal refuse);

}  // namespace vesk
