#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/time/tzif.hpp"

namespace vesk {

// Supplies the TZif bytes of "Asia/Tehran"; empty when the platform has none.
using ZoneBytesSource = std::function<std::string()>;

// Installs where the Tehran zone comes from (the program does this once at start) and forgets
// any zone read before. Without a source, or when its bytes do not parse, Tehran time is the
// fixed zone "IRST", 12600 seconds east of UTC.
void setTehranZoneSource(ZoneBytesSource source);

// The Tehran zone, read and parsed on first use and kept for the life of the process: the
// database does not change under a running program. Safe from any thread.
std::shared_ptr<const TimeZone> tehranZone();

}  // namespace vesk
