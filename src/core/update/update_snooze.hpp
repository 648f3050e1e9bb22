#pragma once

#include <chrono>
#include <cstdint>

namespace vesk {

// Whether an offer of `offerCode` is still put off at `nowMs`, given the snooze remembered in
// the settings. The difference is signed: a snooze moment in the future (the clock was set
// back) counts as within the window, so the offer stays hidden until `window` after it.
bool updateSnoozed(std::int64_t snoozedCode, std::int64_t snoozedAtMs, std::int64_t offerCode,
                   std::int64_t nowMs, std::chrono::milliseconds window);

}  // namespace vesk
