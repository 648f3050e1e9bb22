#pragma once

#include <cstdint>
#include <string>

namespace vesk {

// The Iranian solar (Jalali) calendar date that an instant (milliseconds since 1970-01-01 UTC)
// has in Tehran, as "yyyy/mm/dd" in ASCII digits. Never fails: without the zone database the
// fixed zone "IRST" (+03:30) stands in.
std::string jalali(std::int64_t unixMillis);

// The Jalali date of a Gregorian calendar date, in the same form.
std::string jalaliFromGregorian(std::int64_t gy, int gm, int gd);

}  // namespace vesk
