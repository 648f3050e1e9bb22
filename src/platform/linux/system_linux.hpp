#pragma once

#include "platform/ports/system.hpp"

namespace vesk {

class LinuxSystem final : public System {
 public:
  std::string env(std::string_view name) override;
  // XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
  std::string userConfigDir() override;
  // TMPDIR, else /tmp.
  std::string tempDir() override;
  std::string executablePath() override;
};

}  // namespace vesk
