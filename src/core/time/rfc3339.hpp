#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {

// An RFC 3339 date-time ("2025-03-21T00:00:00+03:30", "2025-03-20T20:30:00.25Z": upper-case T,
// upper-case Z or a numeric offset, an optional fraction of a second) as milliseconds since
// 1970-01-01 UTC; digits below a millisecond are dropped. Nothing for any other text, or for a
// field out of its range (month 13, 30 February, 24:00, second 60, offset hour 24).
std::optional<std::int64_t> parseRfc3339Millis(std::string_view text);

}  // namespace vesk
