#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/posix_tz.hpp"

namespace vesk {

// One zone of the time-zone database: the UT offset of every instant, nothing more.
struct TimeZone {
  std::string name;
  std::vector<std::int64_t> transitionTimes;  // strictly ascending, seconds since 1970 UTC
  std::vector<std::uint8_t> transitionTypes;  // index into typeOffsets, one per transition
  std::vector<std::int32_t> typeOffsets;      // each local time type's offset, seconds east
  std::optional<PosixTz> rule;                // local time after the last transition

  // Seconds east of UTC at the instant.
  std::int32_t offsetAt(std::int64_t unixSeconds) const;
};

// A zone that never changes its offset.
TimeZone fixedZone(std::string name, std::int32_t offset);

// Reads a TZif file (RFC 8536): version 1 with 32-bit times, or version 2 and later with 64-bit
// times and the TZ rule footer. Leap-second records are skipped. Nothing when the bytes are
// truncated or inconsistent.
std::optional<TimeZone> parseTzif(std::string_view bytes, std::string name);

}  // namespace vesk
