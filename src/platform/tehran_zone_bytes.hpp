#pragma once

#include <cstddef>
#include <string>

namespace vesk {

// The TZif bytes of the "Asia/Tehran" zone as this platform provides them: the system zoneinfo
// on Linux, a copy compiled into the program on Windows. Empty when unavailable.
std::string tehranZoneBytes();

}  // namespace vesk

// The compiled-in copy, generated at build time from tzdata by cmake/TehranZone.cmake; present
// only in targets that embed it.
extern "C" {
extern const unsigned char vesk_tehran_tzif[];
extern const std::size_t vesk_tehran_tzif_size;
}
