// The account decoder, fed the way the service's answers reach it: through the response reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/account/api.hpp"
#include "core/account/api_json.hpp"
#include "core/time/tehran_zone.hpp"
#include "platform/tehran_zone_bytes.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vesk::setTehranZoneSource([] {
    return std::string(reinterpret_cast<const char*>(vesk_tehran_tzif), vesk_tehran_tzif_size);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::FirstObjectReader reader;
  reader.feed(std::string_view(reinterpret_cast<const char*>(data), size));
  vesk::decodeMe(reader.object());
  return 0;
}
