#include "core/app/ticker.hpp"

#include <cstdint>

namespace vesk {

void runTicker(const Context& ctx, Millis period, int checkEvery,
               const std::function<void()>& refresh, const std::function<void()>& check) {
  using Clock = std::chrono::steady_clock;
  std::int64_t counter = 0;
  auto next = Clock::now() + period;
  while (ctx.sleepUntil(next)) {
    refresh();
    if ((counter + 1) % checkEvery == 0) check();
    ++counter;
    next += period;
    if (const auto now = Clock::now(); next < now) next = now;
  }
}

}  // namespace vesk
