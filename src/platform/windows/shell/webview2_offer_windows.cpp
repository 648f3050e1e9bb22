#include "platform/windows/shell/webview2_offer_windows.hpp"

#include <windows.h>

#include "platform/shell_trace.hpp"
#include "platform/windows/shell/open_link_windows.hpp"
#include "platform/windows/text_windows.hpp"

namespace vesk {

bool offerWebViewInstall(const std::string& title, const WebViewRuntime& found) {
  std::wstring text =
      L"Vesk DNS needs the Microsoft Edge WebView2 Runtime, version 94.0.992.31 or later.\n\n";
  switch (found.status) {
    case WebViewRuntime::Status::TooOld:
      text += L"The installed version, " + found.version + L", is too old.";
      break;
    case WebViewRuntime::Status::OtherArchitecture:
      text += L"The installed version, " + found.version +
              L", has no part for this program's processor type.";
      break;
    default:
      text += L"It is not installed on this computer.";
  }
  text +=
      L"\n\nDownload and install it now? The program closes; start it again once the "
      L"runtime is installed.";
  const int answer = MessageBoxW(nullptr, text.c_str(), widen(title).c_str(),
                                 MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND);
  shellTrace(answer == IDYES  ? "offer accepted"
             : answer == IDNO ? "offer declined"
                              : "offer not shown");
  if (answer != IDYES) return false;
  openLinkAsDesktopUser(kWebViewDownloadURL);
  return true;
}

}  // namespace vesk
