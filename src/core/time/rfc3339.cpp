/*
 * Turns a date-time text into milliseconds since 1970 by reading fields at fixed positions, then a
 * variable-length fraction and zone. Helpers check bounds themselves, so short text yields nothing
 * instead of reading past the end. Ranges are checked before the calendar arithmetic runs.
 */
#include "core/time/rfc3339.hpp"

#include "core/time/civil_date.hpp"

namespace vesk {
namespace {

// Reads exactly `n` ASCII digits at `pos`.
std::optional<int> digits(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool at(std::string_view s, std::size_t pos, char c) {
  return pos < s.size() && s[pos] == c;
}

}  // namespace

std::optional<std::int64_t> parseRfc3339Millis(std::string_view s) {
  // yyyy-mm-ddThh:mm:ss
  const auto year = digits(s, 0, 4);
  const auto month = digits(s, 5, 2);
  const auto day = digits(s, 8, 2);
  const auto hour = digits(s, 11, 2);
  const auto minute = digits(s, 14, 2);
  const auto second = digits(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second || !at(s, 4, '-') || !at(s, 7, '-') ||
      !at(s, 10, 'T') || !at(s, 13, ':') || !at(s, 16, ':')) {
    return std::nullopt;
  }
  // The month test comes first because daysInMonth indexes a table with it.
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  int millis = 0;
  if (at(s, pos, '.')) {
    ++pos;
    const std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the third are consumed but not counted, so a long fraction cannot overflow.
      if (pos - start < 3) millis = millis * 10 + (s[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    // Pads short fractions to milliseconds: ".25" reads as 25 and becomes 250.
    for (std::size_t n = pos - start; n < 3; ++n) millis *= 10;
  }
  std::int64_t offset = 0;
  if (at(s, pos, 'Z')) {
    ++pos;
  } else if (at(s, pos, '+') || at(s, pos, '-')) {
    const auto oh = digits(s, pos + 1, 2);
    const auto om = digits(s, pos + 4, 2);
    if (!oh || !om || !at(s, pos + 3, ':') || *oh > 23 || *om > 59) return std::nullopt;
    offset = (*oh * 3600 + *om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Rejects trailing text.
  if (pos != s.size()) return std::nullopt;
  // Local time minus offset gives UTC: 00:00 at +03:30 subtracts 12600 seconds, giving 20:30 the
  // day before.
  const std::int64_t seconds =
      daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
  return seconds * 1000 + millis;
}

}  // namespace vesk
