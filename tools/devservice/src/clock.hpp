// The service's clock: wall time plus an offset that tests may move forward, so that code
// expiry and resend windows can be crossed without waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vesk::devservice {

class Clock {
 public:
  // Milliseconds since 1970-01-01 UTC.
  std::int64_t nowMs() const {
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return wall.count() + offsetMs_.load();
  }
  void advance(std::int64_t ms) { offsetMs_ += ms; }
  void reset() { offsetMs_ = 0; }

 private:
  std::atomic<std::int64_t> offsetMs_{0};
};

}  // namespace vesk::devservice
