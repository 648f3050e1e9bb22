// The recording fakes that stand in for system programs: started by name, the one beside the
// test executable is found first, and it records its command line exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/windows/text_windows.hpp"
#include "windows/win_test_util.hpp"

namespace vesk {
namespace {

TEST(FakeHelper, StartedByNameRecordsItsCommandLineAndExitCode) {
  wintest::ScratchDir dir;
  const auto log = dir.path() / L"calls.log";
  wintest::ScopedEnv logVar(L"VESK_FAKE_LOG", log.wstring());
  wintest::ScopedEnv exitVar(L"VESK_FAKE_EXIT", L"3");

  std::wstring line = L"vesk-fake-tool \"two words\" \u06A9";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The working folder is elsewhere: the fake is found beside the caller's executable.
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, dir.path().c_str(), &si, &pi));
  WaitForSingleObject(pi.hProcess, 30000);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  EXPECT_EQ(code, 3u);
  std::ifstream in(log, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), narrow(line) + "\n");
}

}  // namespace
}  // namespace vesk
