#include "core/tasks/tasks.hpp"

#include <utility>

namespace vesk {

void TaskGroup::spawn(std::function<void()> fn) {
  std::vector<Task> reaped;
  {
    std::lock_guard lock(m_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (*it->done) {
        reaped.push_back(std::move(*it));
        it = tasks_.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<bool>(false);
    tasks_.push_back({std::thread([this, done, fn = std::move(fn)] {
                        fn();
                        std::lock_guard finished(m_);
                        *done = true;
                      }),
                      done});
  }
  for (auto& t : reaped) t.thread.join();
}

void TaskGroup::joinAll() {
  for (;;) {
    std::vector<Task> all;
    {
      std::lock_guard lock(m_);
      all.swap(tasks_);
    }
    if (all.empty()) return;
    for (auto& t : all) t.thread.join();
  }
}

bool TaskGroup::empty() {
  std::lock_guard lock(m_);
  return tasks_.empty();
}

}  // namespace vesk
