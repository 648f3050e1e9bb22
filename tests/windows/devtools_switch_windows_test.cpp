// The development build's DevTools switch: only `--devtools-port` followed by a port number
// turns it on. (A release build has no switch at all: windows.devtools_switch_release.)
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/windows/shell/devtools_switch_windows.hpp"

namespace vesk {
namespace {

TEST(DevToolsSwitch, OnlyAPortNumberAfterTheSwitchOpensIt) {
  struct Case {
    std::vector<const wchar_t*> args;
    std::optional<std::wstring> browser;
  } cases[] = {
      {{L"VeskDNS.exe", L"--devtools-port", L"9222"}, L"--remote-debugging-port=9222"},
      {{L"VeskDNS.exe", L"--devtools-port", L"65535"}, L"--remote-debugging-port=65535"},
      {{L"VeskDNS.exe"}, std::nullopt},
      {{L"VeskDNS.exe", L"--devtools-port"}, std::nullopt},
      {{L"VeskDNS.exe", L"--devtools-port=9222"}, std::nullopt},
      {{L"VeskDNS.exe", L"--devtools-port", L"0"}, std::nullopt},
      {{L"VeskDNS.exe", L"--devtools-port", L"65536"}, std::nullopt},
      {{L"VeskDNS.exe", L"--devtools-port", L"09222"}, std::nullopt},
      {{L"VeskDNS.exe", L"--devtools-port", L"9222 --no-sandbox"}, std::nullopt},
      {{L"VeskDNS.exe", L"--devtools-port", L""}, std::nullopt},
      // The program's own path is never read as the switch.
      {{L"--devtools-port", L"9222"}, std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(devToolsBrowserArguments(static_cast<int>(c.args.size()), c.args.data()), c.browser)
        << "case " << n++;
  }
}

}  // namespace
}  // namespace vesk
