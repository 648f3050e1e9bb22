/*
 * Tests that cancellation travels down a tree of contexts but not up, and that a task group waits
 * for work added by its own tasks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/tasks/context.hpp"
#include "core/tasks/tasks.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenAndWakesSleepers) {
  auto root = Context::make();
  auto child = root->child();
  auto grandchild = child->child();
  // The hour makes a missed wake-up show as a hang in join. Either thread may go first, so sleep
  // must also return false when already cancelled.
  std::thread sleeper([&] { EXPECT_FALSE(grandchild->sleep(1h)); });
  root->cancel();
  sleeper.join();
  EXPECT_TRUE(child->done());
  EXPECT_TRUE(grandchild->done());
  root->cancel();  // idempotent
  EXPECT_TRUE(root->child()->done()) << "a child of a cancelled context starts cancelled";
}

TEST(Context, ChildCancelLeavesParentAlone) {
  auto root = Context::make();
  auto child = root->child();
  child->cancel();
  EXPECT_FALSE(root->done());
  EXPECT_TRUE(root->sleep(1ms));
}

TEST(TaskGroup, JoinAllWaitsForTasksSpawnedMeanwhile) {
  std::atomic<int> ran{0};
  {
    TaskGroup tasks;
    tasks.spawn([&] {
      std::this_thread::sleep_for(5ms);
      tasks.spawn([&] { ++ran; });
      ++ran;
    });
    for (int i = 0; i < 50; ++i) tasks.spawn([&] { ++ran; });  // reaps finished ones as it goes
    tasks.joinAll();
    // 50 from the loop, one from the outer task and one from the task it spawned.
    EXPECT_EQ(ran, 52);
  }
}

}  // namespace
}  // namespace vesk
