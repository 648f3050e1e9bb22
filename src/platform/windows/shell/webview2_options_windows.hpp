#pragma once

#include <string>

#include "platform/windows/shell/com_windows.hpp"
#include "platform/windows/shell/webview2_api.hpp"

namespace vesk {

// Options for a new web view environment that add `browserArguments` to the browser's command
// line and otherwise ask for what the runtime does without options.
Com<wv2::ICoreWebView2EnvironmentOptions> environmentOptions(std::wstring browserArguments);

}  // namespace vesk
