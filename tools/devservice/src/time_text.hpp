// RFC 3339 text of an instant, in UTC with a "Z".
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vesk::devservice {

inline std::string rfc3339(std::int64_t ms) {
  using namespace std::chrono;
  // From the calendar of <chrono>, not gmtime: the same on every system, thread-safe and
  // whole seconds rounded down also before 1970.
  const sys_time<milliseconds> instant{milliseconds(ms)};
  const sys_days day = floor<days>(instant);
  const year_month_day date(day);
  const hh_mm_ss time(floor<seconds>(instant) - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()));
  return text;
}

}  // namespace vesk::devservice
