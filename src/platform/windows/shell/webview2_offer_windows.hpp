#pragma once

#include <string>

#include "platform/windows/shell/webview2_runtime_windows.hpp"

namespace vesk {

// Tells the user that the web view runtime is missing or too old and offers to download it;
// on yes, opens the runtime's download page in the default browser. Returns whether the user
// said yes. Without a desktop to show it on, the question counts as answered no.
bool offerWebViewInstall(const std::string& title, const WebViewRuntime& found);

}  // namespace vesk
