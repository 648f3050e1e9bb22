#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {

// Background tasks that can be joined. Finished threads are reaped on the next spawn so a
// long-running program does not collect them; joinAll waits for everything, including tasks
// spawned while it waits (tests call it after cancelling the root context).
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { joinAll(); }

  void spawn(std::function<void()> fn);
  void joinAll();
  // No task left to join (finished ones not yet reaped count as left).
  bool empty();

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<bool> done;  // written under m_
  };
  std::mutex m_;
  std::vector<Task> tasks_;
};

}  // namespace vesk
