#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// A POSIX TZ rule such as "<+0330>-3:30" or "EST5EDT,M3.2.0,M11.1.0", as found in the footer of
// a TZif file, where it describes local time after the last recorded transition. Accepts the
// extensions of TZif version 3: rule times from -167 to 167 hours.
struct PosixTz {
  // When a rule switches: the day form and the local time of day in seconds (may leave the day).
  struct Switch {
    enum class Kind { Julian1, Julian0, MonthWeekDay } kind = Kind::Julian1;
    int day = 0;      // Jn: 1..365 without 29 February; n: 0..365 counting it
    int month = 0;    // Mm.w.d: 1..12
    int week = 0;     // 1..5, 5 being the last such weekday of the month
    int weekday = 0;  // 0 (Sunday)..6
    std::int32_t time = 7200;
  };

  std::string stdName;
  std::int32_t stdOffset = 0;  // seconds east of UTC (the TZ string itself counts west)
  bool hasDst = false;
  std::string dstName;
  std::int32_t dstOffset = 0;
  Switch start;  // given in standard time
  Switch end;    // given in daylight time

  // The UT offset in force at an instant, in seconds east of UTC.
  std::int32_t offsetAt(std::int64_t unixSeconds) const;
};

// Nothing when the text is not a complete, well-formed rule.
std::optional<PosixTz> parsePosixTz(std::string_view text);

}  // namespace vesk
