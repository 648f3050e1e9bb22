#pragma once

#include "build_settings.hpp"
#include "core/ports/system.hpp"

namespace vesk {

class LinuxSystem final : public System {
 public:
  // `startsDownloadedInstallers`: whether a downloaded installer that matches the manifest's
  // digest may run; a development build's tests rely on it, a release never does.
  explicit LinuxSystem(bool startsDownloadedInstallers = build::testHooks)
      : startsDownloadedInstallers_(startsDownloadedInstallers) {}

  std::string env(std::string_view name) override;
  // XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
  std::string userConfigDir() override;
  // TMPDIR, else /tmp.
  std::string tempDir() override;
  std::string executablePath() override;
  // /proc/self/exe, which names the file itself, when the file and every folder up to / pass
  // executableDistrust.
  std::string protectedExecutable() override;
  // OpenSSL's libcrypto (sha256_linux.cpp).
  std::unique_ptr<Sha256> newSha256() override;
  // Mode 0700, removal through directory descriptors without following links
  // (download_folder_linux.cpp).
  std::optional<std::string> freshPrivateFolder(const std::string& path) override;
  // Through a descriptor of the folder opened with O_NOFOLLOW (protected_files_linux.cpp).
  FileText readUserFile(const std::string& path) override;
  std::optional<std::string> writeUserFile(const std::string& path,
                                           const std::string& text) override;
  std::optional<std::string> trustMachineFolder(const std::string& dir, bool create) override;
  FileText readMachineFile(const std::string& path) override;
  bool removeMachineFile(const std::string& path) override;
  // XDG_RUNTIME_DIR when it is an absolute path, else XDG_CACHE_HOME, else ~/.cache.
  std::string updateDownloadRoot() override;
  // Linux has no publisher's signature to check, and the digest only ties the file to whoever
  // controls the manifest's host: the file would run as root. So a release refuses every
  // downloaded installer (the user is told to get the new version from the site); a
  // development build accepts what the digest vouched for.
  std::optional<std::string> verifyInstaller(const std::string&, std::int64_t) override;
  // /bin/sh with a fixed script and the paths as its arguments (installer_launch_linux.cpp).
  std::optional<std::string> startInstaller(const std::string& installer,
                                            const std::string& program) override;

 private:
  bool startsDownloadedInstallers_;
};

}  // namespace vesk
