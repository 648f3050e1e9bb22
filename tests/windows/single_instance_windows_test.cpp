// The single-instance lock: one copy per machine, under a name nobody unelevated can take first.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/windows/shell/single_instance_windows.hpp"
#include "windows/win_test_util.hpp"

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

TEST(SingleInstance, NameTakenInTheSessionNamespaceDoesNotKeepTheProgramOut) {
  // Any process of the session may create a mutex under the session's name for the key.
  const std::string key = uniqueKey("squatted");
  const std::wstring local = L"Local\\" + instanceObjectName(key);
  HANDLE squatter = CreateMutexW(nullptr, TRUE, local.c_str());
  ASSERT_NE(squatter, nullptr);
  {
    SingleInstance instance(key);
    EXPECT_TRUE(instance.acquired()) << "a mutex in the session's namespace took the lock";
  }
  CloseHandle(squatter);
}

TEST(SingleInstance, LockIsMachineWide) {
  const std::string key = uniqueKey("machine");
  SingleInstance instance(key);
  ASSERT_TRUE(instance.acquired());
  const std::wstring name = instanceObjectName(key);
  HANDLE local = OpenMutexW(SYNCHRONIZE, FALSE, (L"Local\\" + name).c_str());
  EXPECT_EQ(local, nullptr) << "the lock is in the session's namespace";
  if (local) CloseHandle(local);
  HANDLE global = OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + name).c_str());
  if (instance.privateNamespace()) {
    // Windows: in the Administrators' private namespace, under no public name at all.
    EXPECT_EQ(global, nullptr);
  } else {
    // Wine has no private namespaces: the global namespace, seen from every session.
    EXPECT_NE(global, nullptr);
  }
  if (global) CloseHandle(global);
}

TEST(SingleInstance, OnlyADevelopmentBuildFallsBackToAPublicName) {
  struct Case {
    bool inNamespace, globalFallback;
    std::optional<std::wstring> name;
  } cases[] = {
      {true, true, L"VeskDNS\\k_1"},
      {true, false, L"VeskDNS\\k_1"},
      {false, true, L"Global\\k_1"},
      {false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(instanceMutexName("k\\1", c.inNamespace, c.globalFallback), c.name)
        << "namespace " << c.inNamespace << ", fallback " << c.globalFallback;
  }
}

TEST(SingleInstance, AReleaseBuildIsNotKeptOutByAGlobalNameTakenFirst) {
  // What a standard user may do before the program starts: create the global name with a DACL
  // of their own. A release build never looks there.
  const std::string key = uniqueKey("global-squat");
  HANDLE squatter = CreateMutexW(nullptr, TRUE, (L"Global\\" + instanceObjectName(key)).c_str());
  ASSERT_NE(squatter, nullptr);
  {
    SingleInstance release(key, /*globalFallback=*/false);
    EXPECT_TRUE(release.acquired()) << "a name taken first kept the program out";
  }
  CloseHandle(squatter);
}

bool elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool ok =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
  CloseHandle(token);
  return ok && elevation.TokenIsElevated;
}

TEST(SingleInstance, OnWindowsAnElevatedLockIsInThePrivateNamespace) {
  if (wintest::underWine()) GTEST_SKIP() << "Wine has no private namespaces";
  if (!elevated()) GTEST_SKIP() << "not elevated: only an elevated process creates the namespace";
  const std::string key = uniqueKey("private");
  SingleInstance release(key, /*globalFallback=*/false);
  EXPECT_TRUE(release.acquired());
  EXPECT_TRUE(release.privateNamespace()) << "the boundary with the label was refused";
  SingleInstance second(key, /*globalFallback=*/false);
  EXPECT_FALSE(second.acquired()) << "a second holder in the namespace got the lock";
}

}  // namespace
}  // namespace vesk
