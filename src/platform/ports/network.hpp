#pragma once

namespace vesk {

// Adapters and their DNS settings, and the boot-time restore hook; the DNS settings layer
// defines the rest of this interface.
class Network {
 public:
  virtual ~Network() = default;
};

}  // namespace vesk
