#include "platform/linux/net/http_linux.hpp"
#include "platform/linux/net/network_linux.hpp"
#include "platform/linux/net/udp_linux.hpp"
#include "platform/linux/protector_linux.hpp"
#include "platform/linux/system_linux.hpp"
#include "platform/platform.hpp"

namespace vesk {

void restrictLibrarySearch() {}

PlatformServices makePlatformServices() {
  PlatformServices s;
  s.http = std::make_unique<CurlHttp>();
  s.network = std::make_unique<LinuxNetwork>();
  s.protector = std::make_unique<SecretServiceProtector>();
  s.system = std::make_unique<LinuxSystem>();
  s.udp = std::make_unique<LinuxUdp>();
  return s;
}

}  // namespace vesk
