/*
 * Tests time zone reading at three levels: TZif bytes through parseTzif, POSIX TZ strings through
 * parsePosixTz, and tehranZone, which falls back to a fixed zone when its data is unusable.
 * Offsets are seconds east of UTC, asked for with offsetAt, often one second before a switch and
 * at the switch itself. Hand-made TZif data is put together from header and block by tzifV1 and
 * tzifV2, so a test can spoil one detail of otherwise good bytes. The tehranZone tests change a
 * shared source and must set it back to null when they finish.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/time/posix_tz.hpp"
#include "core/time/tehran_zone.hpp"
#include "core/time/tzif.hpp"
#include "platform/tehran_zone_bytes.hpp"

namespace vesk {
namespace {

std::string tehranBytes() {
  return std::string(reinterpret_cast<const char*>(vesk_tehran_tzif), vesk_tehran_tzif_size);
}

// A small TZif writer for hand-made zones: no leap seconds, no indicators, one designation.
struct Zone {
  // Instants in Unix seconds at which a new local time type begins; good data has them strictly
  // ascending.
  std::vector<std::int64_t> times;
  // For each entry of times, the index into offsets that holds from then on. Both vectors need the
  // same length, because the header counts only times while block writes both.
  std::vector<std::uint8_t> types;
  std::vector<std::int32_t> offsets;
};

void putBE(std::string& out, std::uint64_t v, int bytes) {
  // Most significant byte first, as TZif wants it. 1000 in 4 bytes becomes 00 00 03 E8; a negative
  // time arrives as two's complement, so -100 becomes FF FF FF 9C.
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string header(char version, const Zone& z) {
  std::string h = "TZif";
  h += version;
  // The format reserves these 15 bytes; with the magic and the version they make 20, and the six
  // counts below bring the header to 44.
  h += std::string(15, '\0');
  // The order is the format's: UT/local indicators, standard/wall indicators, leap seconds,
  // transitions, local time types, designation characters. The last is 4 for "ABC" and its closing
  // zero byte.
  for (std::uint64_t count :
       {std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{z.times.size()},
        std::uint64_t{z.offsets.size()}, std::uint64_t{4}}) {
    putBE(h, count, 4);
  }
  return h;
}

// timeSize is 4 for a version 1 block and 8 for the second block of later versions; only the
// transition times change width.
std::string block(const Zone& z, int timeSize) {
  std::string b;
  for (auto t : z.times) putBE(b, static_cast<std::uint64_t>(t), timeSize);
  for (auto t : z.types) b += static_cast<char>(t);
  for (auto o : z.offsets) {
    putBE(b, static_cast<std::uint32_t>(o), 4);
    b += '\0';  // isdst
    b += '\0';  // designation index
  }
  // The explicit length keeps the zero byte that the header's count of 4 includes.
  b += std::string("ABC\0", 4);
  return b;
}

std::string tzifV1(const Zone& z) {
  return header('\0', z) + block(z, 4);
}

// Takes separate zones for the 32-bit and the 64-bit block, so that a test can tell which of them
// the reader used. The footer stands between two newlines, even when it is empty.
std::string tzifV2(const Zone& v1, const Zone& v2, const std::string& footer) {
  return header('2', v1) + block(v1, 4) + header('2', v2) + block(v2, 8) + "\n" + footer + "\n";
}

TEST(Tzif, ReadsTheTehranEntryOfTzdata) {
  auto zone = parseTzif(tehranBytes(), "Asia/Tehran");
  ASSERT_TRUE(zone);
  EXPECT_EQ(zone->name, "Asia/Tehran");
  struct Case {
    std::int64_t at;
    std::int32_t offset;
    const char* why;
  };
  for (const Case& c : {
           Case{-2000000000, 12344, "local mean time before 1916"},
           Case{0, 12600, "1970"},
           Case{1624305600, 16200, "summer 2021, daylight time"},
           Case{1640995200, 12600, "winter 2022"},
           Case{1663788599, 16200, "last second of the last daylight time"},
           Case{1663788600, 12600, "Iran's last switch back, 2022-09-21"},
           Case{1782863999, 12600, "2026, past the transitions: the footer rule"},
           Case{4102444800, 12600, "2100"},
       }) {
    EXPECT_EQ(zone->offsetAt(c.at), c.offset) << c.why;
  }
}

TEST(Tzif, TruncatedOrGarbledBytesDoNotParse) {
  const std::string real = tehranBytes();
  // Covers every proper prefix, from no bytes to one byte short of the whole. ASSERT ends the test
  // at the first one that parses.
  for (std::size_t n = 0; n < real.size(); ++n) {
    ASSERT_FALSE(parseTzif(real.substr(0, n), "x")) << "prefix of " << n << " bytes";
  }

  // The baseline is shown to parse in both versions first, so that a refusal below comes from the
  // one thing changed there.
  const Zone ok{{1000, 2000}, {1, 0}, {0, 3600}};
  ASSERT_TRUE(parseTzif(tzifV1(ok), "x"));
  ASSERT_TRUE(parseTzif(tzifV2(ok, ok, ""), "x"));

  std::string badMagic = tzifV1(ok);
  badMagic[0] = 'X';
  std::string badVersion = tzifV1(ok);
  // Version 1 is marked by a zero byte, not by the digit, so '1' is unknown.
  badVersion[4] = '1';
  std::string noFooter = tzifV2(ok, ok, "");
  // Drops the newline that closes the footer.
  noFooter.pop_back();
  const std::vector<std::pair<std::string, const char*>> cases = {
      {badMagic, "magic"},
      {badVersion, "unknown version"},
      {tzifV1({{1000, 2000}, {1, 2}, {0, 3600}}), "type index out of range"},
      {tzifV1({{2000, 1000}, {1, 0}, {0, 3600}}), "transitions out of order"},
      {tzifV1({{1000, 1000}, {1, 0}, {0, 3600}}), "repeated transition"},
      {tzifV1({{}, {}, {}}), "no local time type"},
      {noFooter, "unterminated footer"},
      {tzifV2(ok, ok, "EST5EDT"), "footer with daylight time but no rule"},
      {tzifV2(ok, ok, "garbage"), "footer that is no rule"},
      {header('2', ok) + block(ok, 4) + header('3', ok) + block(ok, 8) + "\n\n",
       "versions of the two headers differ"},
  };
  for (const auto& [bytes, why] : cases) EXPECT_FALSE(parseTzif(bytes, "x")) << why;
}

TEST(Tzif, OffsetsAroundTransitions) {
  // Version 1: 32-bit times, the last type holds forever, type 0 before the first transition.
  const Zone v1{{-100, 1000}, {1, 2}, {60, 120, 180}};
  auto a = parseTzif(tzifV1(v1), "x");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->offsetAt(-101), 60);
  // A transition's own instant already belongs to the new type, so the switch lies between -101
  // and -100.
  EXPECT_EQ(a->offsetAt(-100), 120);
  EXPECT_EQ(a->offsetAt(999), 120);
  EXPECT_EQ(a->offsetAt(1000), 180);
  EXPECT_EQ(a->offsetAt(INT64_MAX), 180);
  EXPECT_EQ(a->offsetAt(INT64_MIN), 60);

  // Version 2: the 64-bit copy counts, not the version 1 block before it; an empty footer keeps
  // the last type.
  const Zone v2{{-5000000000, 5000000000}, {1, 0}, {7, 8}};
  // The two zones disagree on purpose: at 0 the version 1 block would give 120 and the 64-bit one
  // gives 8. The times of v2 do not fit in 32 bits either.
  auto b = parseTzif(tzifV2(v1, v2, ""), "x");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->offsetAt(-5000000001), 7);
  EXPECT_EQ(b->offsetAt(0), 8);
  EXPECT_EQ(b->offsetAt(6000000000), 7);

  // After the last transition the footer rule decides, daylight time included.
  auto c = parseTzif(tzifV2(v1, {{0}, {0}, {-18000}}, "EST5EDT,M3.2.0,M11.1.0"), "x");
  ASSERT_TRUE(c);
  // M3.2.0 is the second Sunday of March, at 02:00 local time by default. In 2025 that is 9 March
  // 07:00 UTC, or 1741503600, so this is the last second of standard time.
  EXPECT_EQ(c->offsetAt(1741503599), -18000);
  EXPECT_EQ(c->offsetAt(1741503600), -14400);

  // With no transitions at all the footer governs every instant.
  auto d = parseTzif(tzifV2({{}, {}, {0}}, {{}, {}, {0}}, "<+0330>-3:30"), "x");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->offsetAt(-4000000000), 12600);
}

// The sign in a TZ string runs the other way from offsetAt: it counts hours west of Greenwich, so
// "-3:30" stands for 12600 and "EST5" for -18000.
TEST(PosixTz, OffsetsAtInstants) {
  struct Case {
    const char* tz;
    std::int64_t at;
    std::int32_t offset;
  };
  // Expected values as glibc gives them for the same TZ strings.
  for (const Case& c : {
           Case{"<+0330>-3:30", 0, 12600},
           Case{"IRST-3:30", 1900000000, 12600},
           Case{"EST5EDT,M3.2.0,M11.1.0", 1741503599, -18000},
           Case{"EST5EDT,M3.2.0,M11.1.0", 1741503600, -14400},
           Case{"EST5EDT,M3.2.0,M11.1.0", 1762063199, -14400},
           Case{"EST5EDT,M3.2.0,M11.1.0", 1762063200, -18000},
           // Southern hemisphere: daylight time spans the new year.
           Case{"AEST-10AEDT,M10.1.0,M4.1.0/3", 1736899200, 39600},
           Case{"AEST-10AEDT,M10.1.0,M4.1.0/3", 1743868799, 39600},
           Case{"AEST-10AEDT,M10.1.0,M4.1.0/3", 1743868800, 36000},
           Case{"AEST-10AEDT,M10.1.0,M4.1.0/3", 1752537600, 36000},
           // Negative switch times (TZif version 3), the last Sunday of a month.
           Case{"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1901149199, -7200},
           Case{"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1901149200, -3600},
           Case{"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1919293199, -3600},
           Case{"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1919293200, -7200},
           // Tehran's rule before 2022: Julian days without 29 February, switch at 24:00.
           Case{"<+0330>-3:30<+0430>,J79/24,J263/24", 1900268999, 12600},
           Case{"<+0330>-3:30<+0430>,J79/24,J263/24", 1900269000, 16200},
           Case{"<+0330>-3:30<+0430>,J79/24,J263/24", 1916162999, 16200},
           Case{"<+0330>-3:30<+0430>,J79/24,J263/24", 1916163000, 12600},
           // Zero-based days counting 29 February (2028 is a leap year).
           Case{"XXX3YYY,59/2,300/2", 1835413199, -10800},
           Case{"XXX3YYY,59/2,300/2", 1835413200, -7200},
           Case{"XXX3YYY,59/2,300/2", 1856231999, -7200},
           Case{"XXX3YYY,59/2,300/2", 1856232000, -10800},
           // Daylight time all year, across the new year too.
           Case{"EST5EDT4,0/0,J365/25", 1830299400, -14400},
           Case{"EST5EDT4,0/0,J365/25", 1845000000, -14400},
       }) {
    auto tz = parsePosixTz(c.tz);
    ASSERT_TRUE(tz) << c.tz;
    // For J79/24 the switch comes at the end of day 79. 1900269000 plus 12600 is midnight at the
    // start of 21 March 2030, day 80 of that year, so this instant already has 16200.
    EXPECT_EQ(tz->offsetAt(c.at), c.offset) << c.tz << " at " << c.at;
  }
}

TEST(PosixTz, RejectsMalformedRules) {
  // Many of these miss a limit by one: week 6 of a month where 5 is the last, J0 where Julian days
  // start at 1, day 366 where zero-based days end at 365, hour 168 where 167 is the highest,
  // minute 60.
  for (const char* tz :
       {"", "AB3", "EST", "<+0330-3:30", "EST25", "EST5EDT", "EST5EDT,M3.2.0",
        "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,M3.6.0,M11.1.0", "EST5EDT,J0,J365", "EST5EDT,0,366",
        "EST5EDT,M3.2.0/168,M11.1.0", "EST5:60", "EST5EDT,M3.2.0,M11.1.0x"}) {
    EXPECT_FALSE(parsePosixTz(tz)) << tz;
  }
}

TEST(TehranZone, FallsBackToFixedIrstWhenTheDataIsMissingOrBad) {
  struct Case {
    ZoneBytesSource source;
    const char* name;
  };
  const std::vector<Case> cases = {
      {nullptr, "IRST"},
      {[] { return std::string(); }, "IRST"},
      {[] { return tehranBytes().substr(0, 600); }, "IRST"},
      {[] { return std::string("TZif2 and then nonsense"); }, "IRST"},
      {[] { return tehranBytes(); }, "Asia/Tehran"},
  };
  for (const auto& c : cases) {
    // A new source has to replace the zone loaded before it; otherwise the last row would still
    // see the fallback of the rows above.
    setTehranZoneSource(c.source);
    auto zone = tehranZone();
    EXPECT_EQ(zone->name, c.name);
    // The offset is the same for the real data and the fallback, since this is a winter instant;
    // the name is what tells them apart.
    EXPECT_EQ(zone->offsetAt(1640995200), 12600);
  }
  setTehranZoneSource(nullptr);
}

TEST(TehranZone, ReadsItsSourceOnce) {
  // Static, so that the lambda can count without capturing; set to 0 separately in case the test
  // is repeated in one process.
  static int reads = 0;
  reads = 0;
  setTehranZoneSource([] {
    ++reads;
    return tehranBytes();
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tehranZone()->name, "Asia/Tehran");
  // The parsed zone is kept between calls, so three calls cost one read.
  EXPECT_EQ(reads, 1);
  setTehranZoneSource(nullptr);
}

}  // namespace
}  // namespace vesk
