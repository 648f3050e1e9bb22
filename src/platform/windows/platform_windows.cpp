#include "platform/platform.hpp"
#include "platform/windows/net/http_windows.hpp"
#include "platform/windows/net/network_windows.hpp"
#include "platform/windows/net/udp_windows.hpp"
#include "platform/windows/protector_windows.hpp"
#include "platform/windows/system_windows.hpp"

namespace vesk {

PlatformServices makePlatformServices() {
  PlatformServices s;
  s.http = std::make_unique<WindowsHttp>();
  s.network = std::make_unique<WindowsNetwork>();
  s.protector = std::make_unique<WindowsProtector>();
  s.system = std::make_unique<WindowsSystem>();
  s.udp = std::make_unique<WinUdp>();
  return s;
}

}  // namespace vesk
