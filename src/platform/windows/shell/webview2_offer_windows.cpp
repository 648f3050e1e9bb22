#include "platform/windows/shell/webview2_offer_windows.hpp"

#include <windows.h>
// After windows.h, which it relies on.
#include <shellapi.h>

#include "platform/shell_trace.hpp"
#include "platform/windows/text_windows.hpp"

namespace vesk {

bool offerWebViewInstall(const std::string& title, const WebViewRuntime& found) {
  std::wstring text =
      L"Vesk DNS needs the Microsoft Edge WebView2 Runtime, version 94.0.992.31 or later.\n\n";
  text += found.status == WebViewRuntime::Status::TooOld
              ? L"The installed version, " + found.version + L", is too old."
              : std::wstring(L"It is not installed on this computer.");
  text +=
      L"\n\nDownload and install it now? The program closes; start it again once the "
      L"runtime is installed.";
  const int answer = MessageBoxW(nullptr, text.c_str(), widen(title).c_str(),
                                 MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND);
  shellTrace(answer == IDYES  ? "offer accepted"
             : answer == IDNO ? "offer declined"
                              : "offer not shown");
  if (answer != IDYES) return false;
  ShellExecuteW(nullptr, L"open", kWebViewDownloadURL, nullptr, nullptr, SW_SHOWNORMAL);
  return true;
}

}  // namespace vesk
