// RFC 3339 dates, as the service writes the end of a plan.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/time/rfc3339.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::parseRfc3339Millis(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
