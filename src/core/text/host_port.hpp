#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};

// Splits "host:port" or "[host]:port" (the form for hosts that contain ':'). Nothing when the
// form is broken: no port, a port that is not a number up to 65535, or an unbracketed ':'.
std::optional<HostPort> splitHostPort(std::string_view address);

}  // namespace vesk
