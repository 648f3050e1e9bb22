#pragma once

#include <string>
#include <string_view>

namespace vesk {

// Well-known places and process facilities of the operating system.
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
};

}  // namespace vesk
