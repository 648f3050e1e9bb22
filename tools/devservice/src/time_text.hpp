// RFC 3339 text of an instant, in UTC with a "Z".
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace vesk::devservice {

inline std::string rfc3339(std::int64_t ms) {
  std::time_t secs = std::time_t(ms / 1000);
  if (ms < 0 && ms % 1000 != 0) --secs;
  std::tm utc{};
  gmtime_r(&secs, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace vesk::devservice
