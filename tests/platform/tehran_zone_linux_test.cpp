// The Tehran zone as Linux provides it, through the core's reader.
#include <gtest/gtest.h>

#include "core/time/jalali.hpp"
#include "core/time/tehran_zone.hpp"
#include "core/time/tzif.hpp"
#include "platform/tehran_zone_bytes.hpp"

namespace vesk {
namespace {

TEST(TehranZoneLinux, SystemZoneinfoGivesTehranSummerTime) {
  auto zone = parseTzif(tehranZoneBytes(), "Asia/Tehran");
  ASSERT_TRUE(zone) << "tzdata is installed with every Debian system";
  EXPECT_EQ(zone->offsetAt(1624305600), 16200);

  setTehranZoneSource(tehranZoneBytes);
  EXPECT_EQ(tehranZone()->name, "Asia/Tehran");
  EXPECT_EQ(jalali(1624305600000), "1400/04/01");
  setTehranZoneSource(nullptr);
}

}  // namespace
}  // namespace vesk
