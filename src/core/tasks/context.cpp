#include "core/tasks/context.hpp"

#include <algorithm>

namespace vesk {

std::shared_ptr<Context> Context::make() {
  return std::shared_ptr<Context>(new Context());
}

std::shared_ptr<Context> Context::child() {
  auto c = make();
  {
    std::lock_guard lock(m_);
    if (!cancelled_) {
      std::erase_if(children_, [](const auto& w) { return w.expired(); });
      children_.push_back(c);
      return c;
    }
  }
  c->cancel();
  return c;
}

void Context::cancel() {
  std::vector<std::weak_ptr<Context>> children;
  {
    std::lock_guard lock(m_);
    if (cancelled_) return;
    cancelled_ = true;
    children.swap(children_);
  }
  cv_.notify_all();
  for (auto& w : children) {
    if (auto c = w.lock()) c->cancel();
  }
}

bool Context::done() const {
  std::lock_guard lock(m_);
  return cancelled_;
}

bool Context::sleep(std::chrono::milliseconds d) const {
  std::unique_lock lock(m_);
  return !cv_.wait_for(lock, d, [this] { return cancelled_; });
}

bool Context::sleepUntil(std::chrono::steady_clock::time_point t) const {
  std::unique_lock lock(m_);
  return !cv_.wait_until(lock, t, [this] { return cancelled_; });
}

void Context::wait() const {
  std::unique_lock lock(m_);
  cv_.wait(lock, [this] { return cancelled_; });
}

}  // namespace vesk
