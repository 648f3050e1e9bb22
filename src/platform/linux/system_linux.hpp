#pragma once

#include "core/ports/system.hpp"

namespace vesk {

class LinuxSystem final : public System {
 public:
  std::string env(std::string_view name) override;
  // XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
  std::string userConfigDir() override;
  // TMPDIR, else /tmp.
  std::string tempDir() override;
  std::string executablePath() override;
  // OpenSSL's libcrypto (sha256_linux.cpp).
  std::unique_ptr<Sha256> newSha256() override;
  // Mode 0700, removal through directory descriptors without following links
  // (download_folder_linux.cpp).
  std::optional<std::string> freshPrivateFolder(const std::string& path) override;
  // /bin/sh with a fixed script and the paths as its arguments (installer_launch_linux.cpp).
  std::optional<std::string> startInstaller(const std::string& installer,
                                            const std::string& program) override;
};

}  // namespace vesk
