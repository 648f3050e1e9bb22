#pragma once

// The narrow interfaces through which the core reaches the operating system. Each platform
// implements them (linux/, windows/); tests use fakes. App receives them in one struct.

#include "platform/ports/http.hpp"
#include "platform/ports/network.hpp"
#include "platform/ports/protector.hpp"
#include "platform/ports/shell.hpp"
#include "platform/ports/system.hpp"
#include "platform/ports/udp.hpp"

namespace vesk {

struct Ports {
  Http* http = nullptr;
  Network* network = nullptr;
  Protector* protector = nullptr;
  System* system = nullptr;
  Udp* udp = nullptr;
};

}  // namespace vesk
