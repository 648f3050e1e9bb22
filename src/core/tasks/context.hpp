#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace vesk {

// A cancellable context: cancelling one cancels every context derived from it. Sleeps wake at
// once on cancellation, so no task ever waits out a long pause after it was told to stop.
class Context : public std::enable_shared_from_this<Context> {
 public:
  static std::shared_ptr<Context> make();

  // A child that is cancelled with this context (at once when this one already is).
  std::shared_ptr<Context> child();

  // Idempotent; safe from any thread.
  void cancel();
  bool done() const;

  // Waits for `d` or until cancelled. True when the whole duration passed.
  bool sleep(std::chrono::milliseconds d) const;
  // Waits until `t` or until cancelled. True when `t` was reached.
  bool sleepUntil(std::chrono::steady_clock::time_point t) const;
  // Waits until cancelled.
  void wait() const;

  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

 private:
  Context() = default;

  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  bool cancelled_ = false;
  std::vector<std::weak_ptr<Context>> children_;
};

using ContextPtr = std::shared_ptr<Context>;

}  // namespace vesk
