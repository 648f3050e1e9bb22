#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/sha256.hpp"

namespace vesk {

// A whole file as read by readMachineFile.
struct FileText {
  bool found = false;                // false: no such file (not an error)
  std::string text;                  // the content, when found
  std::optional<std::string> error;  // refused or unreadable: nothing of it may be used
};

// Well-known places and process facilities of the operating system, and the few services the
// updater needs from it.
class System {
 public:
  virtual ~System() = default;
  // The value of an environment variable, empty when unset.
  virtual std::string env(std::string_view name) = 0;
  // The per-user folder for application settings (AppData on Windows, the XDG config folder on
  // Linux); empty when unknown.
  virtual std::string userConfigDir() = 0;
  // The user's temporary folder as the system reports it.
  virtual std::string tempDir() = 0;
  // Full path of the running executable.
  virtual std::string executablePath() = 0;
  // The path by which the boot task (as SYSTEM) and the restart after an update (elevated) may
  // run the running executable again; empty when someone other than the system's
  // administrators could change what that path names. Windows: the final path of the file,
  // with every junction and link on the way resolved, and the file, its folder and every folder
  // above it up to the volume's root owned by SYSTEM, the Administrators or TrustedInstaller and
  // changeable by nobody else; Linux: the executable's path when its folder is owned by root or
  // the running user and writable by nobody else.
  virtual std::string protectedExecutable() = 0;

  // The wall clock, in milliseconds since 1970-01-01 00:00 UTC. It may be set back.
  virtual std::int64_t nowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }

  // A new SHA-256 computation; null when the platform cannot start one.
  virtual std::unique_ptr<Sha256> newSha256() = 0;

  // Makes `path` a new, empty folder that only its owner may use (Linux: mode 0700; Windows: a
  // protected DACL for SYSTEM and the Administrators), creating missing parents. Whatever
  // stands at `path` is removed first, without ever following a link or junction: a link is
  // removed as a link. Fails, with the reason, when something still stands there afterwards or
  // the folder cannot be made: an existing folder is never taken over.
  virtual std::optional<std::string> freshPrivateFolder(const std::string& path) = 0;

  // The per-user settings file (in the user's profile, which the user may fill with links
  // and junctions while this program runs elevated). Read without following a link; refused
  // when the folder is a link or junction or resolves elsewhere than its path, or the file is
  // a link or has other names (hard links). Written as a new file beside it, never by opening
  // the existing one, that then replaces it; its folder is made when missing.
  virtual FileText readUserFile(const std::string& path) = 0;
  virtual std::optional<std::string> writeUserFile(const std::string& path,
                                                   const std::string& text) = 0;

  // The machine-wide folders (the journal's) are written by this elevated program and read by
  // its boot task as SYSTEM; whatever a standard user could have planted there must not be
  // believed. `dir` is checked before anything in it is used, and made when `create` is true
  // and it is missing (Windows: SYSTEM and the Administrators full control, the Users read,
  // nothing inherited; Linux: mode 0755). Refused, with the reason, when it is a link, a
  // junction or not a folder, or is owned by anyone but SYSTEM or the Administrators (Linux:
  // root or the running user), or others may write in it on Linux. On Windows an accepted
  // folder's DACL is set to the protected one, in case an earlier version made it with the
  // inherited one.
  virtual std::optional<std::string> trustMachineFolder(const std::string& dir, bool create) = 0;
  // Reads a whole file of such a folder without following a link: refused when it is a link
  // or not a plain file, or has an owner the folder could not have (as above).
  virtual FileText readMachineFile(const std::string& path) = 0;
  // Removes a file of such a folder, a link as itself, never a folder; true when nothing stands
  // there now. Linux syncs the folder afterwards, so the removal survives a power cut.
  virtual bool removeMachineFile(const std::string& path) = 0;

  // The folder in which the updater makes its download folder. Windows: the program's machine
  // folder under ProgramData, which only SYSTEM and the Administrators may change (the user's
  // temporary folder is the user's to rename and replace while the installer waits to be run
  // elevated); Linux: the user's runtime folder, else the user's cache folder, never a name in
  // the shared /tmp that another user could take first.
  virtual std::string updateDownloadRoot() = 0;
  // The last word on a downloaded installer whose digest matched, before it is started; the
  // reason when it is refused. `versionCode` is the offer's: an older installer, genuinely
  // signed and named by a hostile manifest, must not roll the program back. Windows: the
  // installer must carry a valid Authenticode signature by the key the build pins, and its
  // version record must name exactly `versionCode`, newer than this program's; the file is
  // checked through a handle that stays open, letting nobody write or delete it, until the
  // process ends. Linux: nothing to check.
  virtual std::optional<std::string> verifyInstaller(const std::string& installer,
                                                     std::int64_t versionCode) = 0;

  // Starts the launcher of a verified installer and does not wait for it. The launcher lets
  // this program end (Windows: a pause of about four seconds; Linux: until this process has
  // exited), runs `installer` with the argument /S, waits for it and starts `program` again
  // (nothing when `program` is empty). Both paths are the program's own. Fails, with the
  // reason, when the launcher did not start.
  virtual std::optional<std::string> startInstaller(const std::string& installer,
                                                    const std::string& program) = 0;
};

}  // namespace vesk
