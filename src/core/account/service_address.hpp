#pragma once

#include <string>

#include "build_settings.hpp"

namespace vesk {

// Where the account service and the update manifest live: the build's addresses, unless a test
// runs its own service on a free port.
struct ServiceAddress {
  std::string apiBase{build::apiBase};
  std::string manifestURL{build::manifestURL};
};

}  // namespace vesk
