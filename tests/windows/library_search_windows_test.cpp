// The library search of the elevated program: after restrictLibrarySearch, a DLL loaded by
// name is never taken from the current folder or the search path, which the user controls;
// one loaded by its full path still finds its neighbours.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.hpp"
#include "windows/win_test_util.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;
using wintest::ScopedEnv;
using wintest::ScratchDir;

// Whether LoadLibrary by name finds the planted DLL; the module is let go again.
bool loadsByName() {
  HMODULE m = LoadLibraryW(L"vesk-probe.dll");
  if (m) FreeLibrary(m);
  return m != nullptr;
}

TEST(LibrarySearch, PlantedDllsAreNotLoadedByNameOnceRestricted) {
  ScratchDir current;
  ScratchDir onPath;
  const fs::path probe = wintest::exeDir() / L"probe" / L"vesk-probe.dll";
  fs::copy_file(probe, current.path() / L"vesk-probe.dll");
  fs::copy_file(probe, onPath.path() / L"vesk-probe.dll");
  const fs::path before = fs::current_path();
  fs::current_path(current.path());
  // Where the search finds it before: the current folder, then the search path.
  const bool fromCurrent = loadsByName();
  fs::current_path(before);
  ScopedEnv path(L"PATH", onPath.path().wstring());
  const bool fromPath = loadsByName();
  ASSERT_TRUE(fromCurrent && fromPath) << "the planted DLL is not found even unrestricted";

  restrictLibrarySearch();
  fs::current_path(current.path());
  EXPECT_FALSE(loadsByName()) << "loaded from the current folder";
  fs::current_path(before);
  EXPECT_FALSE(loadsByName()) << "loaded from the search path";

  // By its full path, with its own folder for what it needs, it still loads.
  HMODULE m = LoadLibraryExW(probe.c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  EXPECT_NE(m, nullptr) << GetLastError();
  if (m) FreeLibrary(m);
}

}  // namespace
}  // namespace vesk
