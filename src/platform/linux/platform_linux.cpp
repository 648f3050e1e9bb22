#include "platform/linux/system_linux.hpp"
#include "platform/platform.hpp"

namespace vesk {

PlatformServices makePlatformServices() {
  PlatformServices s;
  s.system = std::make_unique<LinuxSystem>();
  return s;
}

}  // namespace vesk
