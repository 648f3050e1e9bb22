#pragma once

#include <optional>
#include <string>

namespace vesk {

// Development builds only: `--devtools-port PORT` among the program's arguments asks the web
// view's browser to listen for DevTools on PORT (on loopback, Chromium's default), so that an
// end-to-end run can drive the real page. The browser arguments for that, or nothing: always
// nothing in a release build, which has no such switch.
std::optional<std::wstring> devToolsBrowserArguments(int argc, const wchar_t* const* argv);
// The same for this process's own command line.
std::optional<std::wstring> devToolsBrowserArguments();

}  // namespace vesk
