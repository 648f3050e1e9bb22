#include "platform/linux/network_linux.hpp"
#include "platform/linux/system_linux.hpp"
#include "platform/linux/udp_linux.hpp"
#include "platform/platform.hpp"

namespace vesk {

PlatformServices makePlatformServices() {
  PlatformServices s;
  s.network = std::make_unique<LinuxNetwork>();
  s.system = std::make_unique<LinuxSystem>();
  s.udp = std::make_unique<LinuxUdp>();
  return s;
}

}  // namespace vesk
