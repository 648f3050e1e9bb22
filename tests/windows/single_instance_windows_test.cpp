// The single-instance lock: a named mutex in the session's namespace.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/windows/shell/single_instance_windows.hpp"

namespace vesk {
namespace {

std::string uniqueKey(const char* what) {
  return std::string("com.veskdns.test.") + what + "." + std::to_string(GetCurrentProcessId());
}

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds) {
  const std::string key = uniqueKey("lock");
  auto first = std::make_unique<SingleInstance>(key);
  EXPECT_TRUE(first->acquired());
  {
    SingleInstance second(key);
    EXPECT_FALSE(second.acquired());
  }
  SingleInstance otherKey(key + ".other");
  EXPECT_TRUE(otherKey.acquired());

  first.reset();
  SingleInstance third(key);
  EXPECT_TRUE(third.acquired()) << "the lock ends with its holder";
}

TEST(SingleInstance, KeyWithABackslashStillLocks) {
  // A backslash may not appear in an object name below its namespace.
  const std::string key = uniqueKey("a\\b");
  SingleInstance first(key);
  EXPECT_TRUE(first.acquired());
  SingleInstance second(key);
  EXPECT_FALSE(second.acquired());
}

}  // namespace
}  // namespace vesk
