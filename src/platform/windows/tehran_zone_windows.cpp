#include "platform/tehran_zone_bytes.hpp"

namespace vesk {

// Windows has no TZif database of its own, so the program carries the Tehran entry.
std::string tehranZoneBytes() {
  return std::string(reinterpret_cast<const char*>(vesk_tehran_tzif), vesk_tehran_tzif_size);
}

}  // namespace vesk
