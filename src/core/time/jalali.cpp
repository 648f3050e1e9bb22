#include "core/time/jalali.hpp"

#include <cstdio>

#include "core/time/civil_date.hpp"
#include "core/time/tehran_zone.hpp"

namespace vesk {

std::string jalaliFromGregorian(std::int64_t gy, int gm, int gd) {
  // Days before each Gregorian month in a common year.
  static constexpr std::int64_t kDaysBefore[12] = {0,   31,  59,  90,  120, 151,
                                                   181, 212, 243, 273, 304, 334};
  // The 33-year cycle: 12053 days in 33 Jalali years, 1461 in four, 365 in a common year;
  // months 1 to 6 have 31 days and the rest 30. C++ division truncates toward zero and the
  // remainder takes the dividend's sign, which is the arithmetic this conversion is defined by.
  std::int64_t jy = 0;
  std::int64_t y = 0;
  if (gy > 1600) {
    jy = 979;
    y = gy - 1600;
  } else {
    y = gy - 621;
  }
  const std::int64_t y2 = gm > 2 ? y + 1 : y;
  std::int64_t days =
      365 * y + (y2 + 3) / 4 - (y2 + 99) / 100 + (y2 + 399) / 400 - 80 + gd + kDaysBefore[gm - 1];
  jy += 33 * (days / 12053);
  days %= 12053;
  jy += 4 * (days / 1461);
  days %= 1461;
  if (days > 365) {
    jy += (days - 1) / 365;
    days = (days - 1) % 365;
  }
  std::int64_t jm = 0;
  std::int64_t jd = 0;
  if (days < 186) {
    jm = 1 + days / 31;
    jd = 1 + days % 31;
  } else {
    jm = 7 + (days - 186) / 30;
    jd = 1 + (days - 186) % 30;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%04lld/%02lld/%02lld", static_cast<long long>(jy),
                static_cast<long long>(jm), static_cast<long long>(jd));
  return text;
}

std::string jalali(std::int64_t unixMillis) {
  // Floor, not truncation: the last millisecond before a local midnight in 1969 still belongs
  // to the day before.
  const std::int64_t seconds = floorDiv(unixMillis, 1000);
  const std::int64_t local = seconds + tehranZone()->offsetAt(seconds);
  const CivilDate date = civilFromDays(floorDiv(local, 86400));
  return jalaliFromGregorian(date.year, date.month, date.day);
}

}  // namespace vesk
