#pragma once

#include "core/ports/system.hpp"

namespace vesk {

// Every string in and out is UTF-8; the wide API is used underneath, so folders with names
// outside the ANSI code page (a Persian user name, say) work.
class WindowsSystem final : public System {
 public:
  std::string env(std::string_view name) override;
  // The roaming application-data folder, from the AppData variable.
  std::string userConfigDir() override;
  // GetTempPath's answer, which ends with a backslash.
  std::string tempDir() override;
  std::string executablePath() override;

  // The updater's services, each in a file of its own: sha256_windows.cpp,
  // download_folder_windows.cpp, update_launch_windows.cpp.
  std::unique_ptr<Sha256> newSha256() override;
  std::optional<std::string> freshPrivateFolder(const std::string& path) override;
  std::optional<std::string> startInstaller(const std::string& installer,
                                            const std::string& program) override;
};

}  // namespace vesk
