/*
 * Checks the conversion of Gregorian dates and of Unix milliseconds to Jalali date text. Instants
 * pass through the Tehran zone, whose data source is shared state set with setTehranZoneSource, so
 * the fixture installs the embedded data before each test and takes it away afterwards. Some tests
 * switch to the fixed zone on the way, to show where the recorded summer time changes the date.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/time/jalali.hpp"
#include "core/time/tehran_zone.hpp"
#include "platform/tehran_zone_bytes.hpp"

namespace vesk {
namespace {

std::string tehranBytes() {
  // The size is passed because TZif data contains zero bytes, and a bare char pointer would end
  // the string at the first of them.
  return std::string(reinterpret_cast<const char*>(vesk_tehran_tzif), vesk_tehran_tzif_size);
}

class Jalali : public ::testing::Test {
 protected:
  void SetUp() override { useTehranData(); }
  // The source outlives a test, so it is put back to null, which means the fixed zone, for
  // whatever runs next.
  void TearDown() override { setTehranZoneSource(nullptr); }
  static void useTehranData() { setTehranZoneSource(tehranBytes); }
  static void useFixedIrst() { setTehranZoneSource(nullptr); }
};

TEST_F(Jalali, GregorianDatesInTehran) {
  struct Case {
    std::int64_t y;
    int m, d;
    const char* jalali;
  };
  for (const Case& c : {
           // Nowruz and the last day of the year before it, leap and common years of the cycle.
           Case{2025, 3, 21, "1404/01/01"},
           Case{2025, 3, 20, "1403/12/30"},
           Case{2024, 3, 20, "1403/01/01"},
           Case{2024, 3, 19, "1402/12/29"},
           Case{2021, 3, 20, "1399/12/30"},
           Case{2021, 3, 21, "1400/01/01"},
           Case{2022, 3, 20, "1400/12/29"},
           Case{2022, 3, 21, "1401/01/01"},
           Case{2030, 3, 20, "1408/12/30"},
           Case{2030, 3, 21, "1409/01/01"},
           // The first half-year has 31-day months, the second 30.
           Case{2025, 9, 22, "1404/06/31"},
           Case{2025, 9, 23, "1404/07/01"},
           Case{2025, 12, 31, "1404/10/10"},
           Case{2026, 1, 1, "1404/10/11"},
           // Gregorian leap day.
           Case{2024, 2, 29, "1402/12/10"},
           // At and below the year 1600, where the count starts from year 621.
           Case{1601, 3, 21, "0980/01/01"},
           Case{1600, 12, 31, "0979/10/10"},
           Case{1970, 1, 1, "1348/10/11"},
       }) {
    EXPECT_EQ(jalaliFromGregorian(c.y, c.m, c.d), c.jalali) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST_F(Jalali, TheZoneDecidesTheDate) {
  struct Case {
    std::int64_t unixSeconds;
    const char* withTehranData;
    const char* withFixedIrst;
    const char* why;
  };
  for (const Case& c : {
           Case{1742502599, "1403/12/30", "1403/12/30", "2025-03-20 23:59:59 in Tehran"},
           Case{1742502600, "1404/01/01", "1404/01/01", "one second later, Nowruz"},
           Case{1782863999, "1405/04/10", "1405/04/10", "2026-06-30 23:59:59 UTC, 1 July there"},
           Case{1624305600, "1400/04/01", "1400/03/31", "2021-06-21 20:00 UTC, summer time"},
           Case{1655840700, "1401/04/01", "1401/03/31", "2022-06-21 19:45 UTC, the last summer"},
           Case{1687376700, "1402/03/31", "1402/03/31", "2023-06-21 19:45 UTC, no summer time"},
           Case{1663704000, "1401/06/30", "1401/06/29", "2022-09-20 20:00 UTC, still summer time"},
           Case{1663790400, "1401/06/30", "1401/06/30", "a day later, after the last switch back"},
           Case{1830299400, "1406/10/11", "1406/10/11", "2028, beyond the recorded switches"},
       }) {
    // Set again in every round, since the round before left the fixed zone in place.
    useTehranData();
    // The table holds seconds and jalali takes milliseconds. For 1624305600 the recorded offset of
    // 16200 gives 00:30 on 22 June 2021, while the fixed 12600 gives 23:30 on 21 June, hence two
    // different dates.
    EXPECT_EQ(jalali(c.unixSeconds * 1000), c.withTehranData) << c.why;
    useFixedIrst();
    EXPECT_EQ(jalali(c.unixSeconds * 1000), c.withFixedIrst) << c.why << ", fixed zone";
  }
}

TEST_F(Jalali, InstantsBefore1970RoundDownToTheSecond) {
  // 1969-12-31 20:30:00 UTC is midnight in Tehran (+03:30 then); the millisecond before it is
  // still the previous day, however the division of negative numbers is done.
  EXPECT_EQ(jalali(-12600000), "1348/10/11");
  // Cut toward zero this would be -12600 s, which is midnight itself; rounded down it is -12601 s,
  // 23:59:59 of the day before.
  EXPECT_EQ(jalali(-12600001), "1348/10/10");
  EXPECT_EQ(jalali(-1), "1348/10/11");
}

TEST_F(Jalali, NeverFailsAtTheEndsOfTheRange) {
  for (bool data : {true, false}) {
    data ? useTehranData() : useFixedIrst();
    // The ends lie some 292 million years from 1970, so the date is not compared; the text just
    // must not be empty.
    EXPECT_FALSE(jalali(INT64_MAX).empty());
    EXPECT_FALSE(jalali(INT64_MIN).empty());
  }
}

}  // namespace
}  // namespace vesk
