#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/sha256.hpp"

namespace vesk {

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

  // Starts the launcher of a verified installer and does not wait for it. The launcher lets
  // this program end (Windows: a pause of about four seconds; Linux: until this process has
  // exited), runs `installer` with the argument /S, waits for it and starts `program` again.
  // Both paths are the program's own. Fails, with the reason, when the launcher did not start.
  virtual std::optional<std::string> startInstaller(const std::string& installer,
                                                    const std::string& program) = 0;
};

}  // namespace vesk
