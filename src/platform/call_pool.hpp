#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vesk {

// Runs page calls off the UI thread, several at once: an idle worker takes the next call, and a
// call that finds none idle gets a new worker, so a slow call never delays another. Workers are
// few in practice (calls are user actions) and live until the process ends.
class CallPool {
 public:
  void post(std::function<void()> job) {
    std::unique_lock lock(m_);
    queue_.push_back(std::move(job));
    if (idle_ > 0) {
      lock.unlock();
      cv_.notify_one();
      return;
    }
    std::thread([this] { work(); }).detach();
  }

 private:
  void work() {
    std::unique_lock lock(m_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return !queue_.empty(); });
      --idle_;
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  int idle_ = 0;
};

}  // namespace vesk
