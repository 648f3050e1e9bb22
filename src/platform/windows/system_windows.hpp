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
  // executablePath's final path, judged entry by entry up to the volume's root
  // (protectedProgram, machine_folder_windows.cpp).
  std::string protectedExecutable() override;

  // The settings file in the user's profile (user_file_windows.cpp).
  FileText readUserFile(const std::string& path) override;
  std::optional<std::string> writeUserFile(const std::string& path,
                                           const std::string& text) override;
  // The machine folders and the updater's download root, under the ProgramData known folder
  // (machine_folder_windows.cpp).
  std::optional<std::string> trustMachineFolder(const std::string& dir, bool create) override;
  FileText readMachineFile(const std::string& path) override;
  bool removeMachineFile(const std::string& path) override;
  std::string updateDownloadRoot() override;

  // The updater's services, each in a file of its own: sha256_windows.cpp,
  // download_folder_windows.cpp, installer_signature_windows.cpp, update_launch_windows.cpp.
  std::unique_ptr<Sha256> newSha256() override;
  std::optional<std::string> freshPrivateFolder(const std::string& path) override;
  std::optional<std::string> verifyInstaller(const std::string& installer,
                                             std::int64_t versionCode) override;
  std::optional<std::string> startInstaller(const std::string& installer,
                                            const std::string& program) override;
};

// The ProgramData folder from the known-folder API; empty when unknown.
std::string programDataFolder();

// The System folder (GetSystemDirectoryW), where the programs this one starts are taken from by
// their full paths; empty when unknown.
std::wstring systemFolder();

}  // namespace vesk
