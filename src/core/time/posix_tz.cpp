#include "core/time/posix_tz.hpp"

#include <algorithm>

#include "core/time/civil_date.hpp"

namespace vesk {

namespace {

constexpr std::int64_t kDay = 86400;
// Instants beyond this lie hundreds of millions of years away; clamping keeps the sums below
// from overflowing without changing any answer that could matter.
constexpr std::int64_t kFarInstant = std::int64_t{1} << 62;

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool done() const { return i_ == s_.size(); }
  char peek() const { return done() ? '\0' : s_[i_]; }
  bool eat(char c) {
    if (done() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  char next() { return s_[i_++]; }

  // One to `maxDigits` decimal digits.
  std::optional<int> number(int maxDigits) {
    int value = 0;
    int digits = 0;
    while (digits < maxDigits && peek() >= '0' && peek() <= '9') {
      value = value * 10 + (next() - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

bool isAlpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isQuotedNameChar(char c) {
  return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-';
}

// An abbreviation: three or more letters, or "<...>" holding letters, digits, '+' and '-'.
std::optional<std::string> parseName(Cursor& c) {
  std::string name;
  if (c.eat('<')) {
    while (isQuotedNameChar(c.peek())) name += c.next();
    if (!c.eat('>')) return std::nullopt;
  } else {
    while (isAlpha(c.peek())) name += c.next();
  }
  if (name.size() < 3) return std::nullopt;
  return name;
}

// [+|-]hh[:mm[:ss]] in seconds, hh at most `maxHours`.
std::optional<std::int32_t> parseHms(Cursor& c, int maxHours) {
  int sign = 1;
  if (c.eat('-')) {
    sign = -1;
  } else {
    c.eat('+');
  }
  auto h = c.number(3);
  if (!h || *h > maxHours) return std::nullopt;
  int m = 0;
  int s = 0;
  if (c.eat(':')) {
    auto mm = c.number(2);
    if (!mm || *mm > 59) return std::nullopt;
    m = *mm;
    if (c.eat(':')) {
      auto ss = c.number(2);
      if (!ss || *ss > 59) return std::nullopt;
      s = *ss;
    }
  }
  return sign * (*h * 3600 + m * 60 + s);
}

std::optional<PosixTz::Switch> parseSwitch(Cursor& c) {
  using Kind = PosixTz::Switch::Kind;
  PosixTz::Switch sw;
  if (c.eat('J')) {
    auto n = c.number(3);
    if (!n || *n < 1 || *n > 365) return std::nullopt;
    sw.kind = Kind::Julian1;
    sw.day = *n;
  } else if (c.eat('M')) {
    auto m = c.number(2);
    if (!m || *m < 1 || *m > 12 || !c.eat('.')) return std::nullopt;
    auto w = c.number(1);
    if (!w || *w < 1 || *w > 5 || !c.eat('.')) return std::nullopt;
    auto d = c.number(1);
    if (!d || *d > 6) return std::nullopt;
    sw.kind = Kind::MonthWeekDay;
    sw.month = *m;
    sw.week = *w;
    sw.weekday = *d;
  } else {
    auto n = c.number(3);
    if (!n || *n > 365) return std::nullopt;
    sw.kind = Kind::Julian0;
    sw.day = *n;
  }
  if (c.eat('/')) {
    auto t = parseHms(c, 167);
    if (!t) return std::nullopt;
    sw.time = *t;
  }
  return sw;
}

// The local day (days since 1970-01-01) on which a switch falls in year `y`.
std::int64_t switchDay(const PosixTz::Switch& sw, std::int64_t y) {
  using Kind = PosixTz::Switch::Kind;
  const std::int64_t jan1 = daysFromCivil(y, 1, 1);
  switch (sw.kind) {
    case Kind::Julian1:
      // 29 February is never counted: day 60 is always 1 March.
      return jan1 + sw.day - 1 + (isLeapYear(y) && sw.day >= 60 ? 1 : 0);
    case Kind::Julian0:
      return jan1 + sw.day;
    case Kind::MonthWeekDay: {
      const std::int64_t first = daysFromCivil(y, sw.month, 1);
      std::int64_t day = first + (sw.weekday - weekdayOfDays(first) + 7) % 7 + 7 * (sw.week - 1);
      while (day >= first + daysInMonth(y, sw.month)) day -= 7;
      return day;
    }
  }
  return jan1;
}

}  // namespace

std::int32_t PosixTz::offsetAt(std::int64_t unixSeconds) const {
  if (!hasDst) return stdOffset;
  const std::int64_t t = std::clamp(unixSeconds, -kFarInstant, kFarInstant);
  const std::int64_t year = civilFromDays(floorDiv(t + stdOffset, kDay)).year;
  const std::int64_t on = switchDay(start, year) * kDay + start.time - stdOffset;
  const std::int64_t off = switchDay(end, year) * kDay + end.time - dstOffset;
  // Southern-hemisphere rules start in one year's spring and end in the next one's autumn.
  const bool dst = on < off ? (on <= t && t < off) : !(off <= t && t < on);
  return dst ? dstOffset : stdOffset;
}

std::optional<PosixTz> parsePosixTz(std::string_view text) {
  Cursor c(text);
  PosixTz tz;
  auto stdName = parseName(c);
  if (!stdName) return std::nullopt;
  auto stdWest = parseHms(c, 24);
  if (!stdWest) return std::nullopt;
  tz.stdName = *stdName;
  tz.stdOffset = -*stdWest;
  if (c.done()) return tz;

  auto dstName = parseName(c);
  if (!dstName) return std::nullopt;
  tz.hasDst = true;
  tz.dstName = *dstName;
  tz.dstOffset = tz.stdOffset + 3600;
  if (!c.done() && c.peek() != ',') {
    auto dstWest = parseHms(c, 24);
    if (!dstWest) return std::nullopt;
    tz.dstOffset = -*dstWest;
  }
  // A footer always spells its rule out; a guessed default would be wrong for most zones.
  if (!c.eat(',')) return std::nullopt;
  auto start = parseSwitch(c);
  if (!start || !c.eat(',')) return std::nullopt;
  auto end = parseSwitch(c);
  if (!end || !c.done()) return std::nullopt;
  tz.start = *start;
  tz.end = *end;
  return tz;
}

}  // namespace vesk
