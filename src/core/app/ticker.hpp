#pragma once

#include <functional>

#include "core/app/timings.hpp"
#include "core/tasks/context.hpp"

namespace vesk {

// The periodic task: on every tick run `refresh`, and after it, on every `checkEvery`-th tick,
// `check`; each waited for before the next tick. A tick that falls due while the previous one's
// work still runs is delivered once, late; further missed ticks are dropped. Ends when `ctx` is
// cancelled.
void runTicker(const Context& ctx, Millis period, int checkEvery,
               const std::function<void()>& refresh, const std::function<void()>& check);

}  // namespace vesk
