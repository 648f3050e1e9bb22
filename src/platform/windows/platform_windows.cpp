#include "platform/platform.hpp"
#include "platform/windows/system_windows.hpp"
#include "platform/windows/udp_windows.hpp"

namespace vesk {

PlatformServices makePlatformServices() {
  PlatformServices s;
  s.system = std::make_unique<WindowsSystem>();
  s.udp = std::make_unique<WinUdp>();
  return s;
}

}  // namespace vesk
