#include "platform/windows/shell/devtools_switch_windows.hpp"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <memory>
#include <string_view>

#include "build_settings.hpp"
#include "platform/windows/handle_windows.hpp"

namespace vesk {

std::optional<std::wstring> devToolsBrowserArguments(int argc, const wchar_t* const* argv) {
  if constexpr (!build::testHooks) {
    return std::nullopt;
  } else {
    for (int i = 1; i + 1 < argc; ++i) {
      if (std::wstring_view(argv[i]) != L"--devtools-port") continue;
      const std::wstring_view port(argv[i + 1]);
      if (port.empty() || port.size() > 5 || port.front() == L'0') return std::nullopt;
      unsigned value = 0;
      for (wchar_t c : port) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - L'0');
      }
      if (value > 65535) return std::nullopt;
      return L"--remote-debugging-port=" + std::wstring(port);
    }
    return std::nullopt;
  }
}

std::optional<std::wstring> devToolsBrowserArguments() {
  if constexpr (!build::testHooks) {
    return std::nullopt;
  } else {
    int argc = 0;
    const std::unique_ptr<LPWSTR, LocalFreer> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    if (!argv) return std::nullopt;
    return devToolsBrowserArguments(argc, argv.get());
  }
}

}  // namespace vesk
