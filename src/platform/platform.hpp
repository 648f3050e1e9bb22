#pragma once

#include <memory>

#include "core/ports/ports.hpp"

namespace vesk {

// The real implementations of the ports on this platform, owned for the life of the process.
struct PlatformServices {
  std::unique_ptr<Http> http;
  std::unique_ptr<Network> network;
  std::unique_ptr<Protector> protector;
  std::unique_ptr<System> system;
  std::unique_ptr<Udp> udp;

  Ports ports() const {
    return {http.get(), network.get(), protector.get(), system.get(), udp.get()};
  }
};

PlatformServices makePlatformServices();

}  // namespace vesk
