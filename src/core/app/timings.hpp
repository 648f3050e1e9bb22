#pragma once

#include <chrono>

namespace vesk {

using Millis = std::chrono::milliseconds;

// Every duration the client waits for, in one place, so tests can run the same logic on a
// shorter clock. The defaults are the product's values.
struct Timings {
  Millis tick{60'000};              // account refresh period
  int updateCheckEveryTicks = 360;  // update check on every 360th tick (six hours)
  Millis watchInterval{10'000};     // adapter scan while connected
  int probeEveryWatchTicks = 3;     // probe pass on every third watch tick
  int silentPassesLimit = 4;        // failed passes in a row that end a connection
  Millis probePause{1'500};         // pause between probe passes while connecting
  Millis connectDeadline{50'000};   // longest wait for the DNS servers to answer
  Millis probeTimeout{2'500};       // one DNS query: connect, and send plus receive
  Millis requestTimeout{15'000};    // one request to the account service, body included
  Millis downloadTimeout{900'000};  // the whole installer download
  Millis quitDelay{800};            // pause before quitting for the installer
  Millis snooze{259'200'000};       // how long a put-off update offer stays hidden
};

}  // namespace vesk
