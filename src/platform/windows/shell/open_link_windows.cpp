#include "platform/windows/shell/open_link_windows.hpp"

#include <windows.h>
// After windows.h, which they rely on.
#include <exdisp.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>

#include "platform/shell_trace.hpp"
#include "platform/windows/shell/com_windows.hpp"

namespace vesk {
namespace {

// Published class, interface and service ids, spelled out so that no import library of ids is
// needed (the arm64 toolchain has none).
constexpr CLSID kShellWindows = {
    0x9ba05972, 0xf6a8, 0x11cf, {0xa4, 0x42, 0x00, 0xa0, 0xc9, 0x0a, 0x8f, 0x39}};
constexpr IID kIShellWindows = {
    0x85cb6900, 0x4d95, 0x11cf, {0x96, 0x0c, 0x00, 0x80, 0xc7, 0xf4, 0xee, 0x85}};
constexpr IID kIServiceProvider = {
    0x6d5140c1, 0x7436, 0x11ce, {0x80, 0x34, 0x00, 0xaa, 0x00, 0x60, 0x09, 0xfa}};
constexpr IID kIShellBrowser = {
    0x000214e2, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIDispatch = {
    0x00020400, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIShellFolderViewDual = {
    0xe7a1af80, 0x4d96, 0x11cf, {0x96, 0x0c, 0x00, 0x80, 0xc7, 0xf4, 0xee, 0x85}};
constexpr IID kIShellDispatch2 = {
    0xa4c6892c, 0x3ba9, 0x11d2, {0x9d, 0xea, 0x00, 0xc0, 0x4f, 0xb1, 0x61, 0x62}};
// The service of the desktop window's top-level browser (SID_STopLevelBrowser).
constexpr GUID kTopLevelBrowser = {
    0x4c96be40, 0x915c, 0x11cf, {0x99, 0xd3, 0x00, 0xaa, 0x00, 0x4a, 0xe8, 0x37}};

bool elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;  // assume so
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return !ok || elevation.TokenIsElevated != 0;
}

struct Bstr {
  explicit Bstr(const std::wstring& s) : value(SysAllocString(s.c_str())) {}
  ~Bstr() { SysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR value;
};

// The desktop's IShellDispatch2: the shell windows' desktop entry, its top-level browser, the
// active view and that view's background object, whose Application it is.
Com<IShellDispatch2> desktopShell() {
  Com<IShellWindows> windows;
  if (FAILED(CoCreateInstance(kShellWindows, nullptr, CLSCTX_LOCAL_SERVER, kIShellWindows,
                              reinterpret_cast<void**>(windows.put())))) {
    return {};
  }
  VARIANT location{};
  VariantInit(&location);  // VT_EMPTY: the desktop
  VARIANT root{};
  VariantInit(&root);
  long hwnd = 0;
  Com<IDispatch> desktop;
  if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH,
                            desktop.put()) != S_OK ||
      !desktop) {
    return {};
  }
  Com<IServiceProvider> services = desktop.as<IServiceProvider>(kIServiceProvider);
  Com<IShellBrowser> browser;
  if (!services || FAILED(services->QueryService(kTopLevelBrowser, kIShellBrowser,
                                                 reinterpret_cast<void**>(browser.put())))) {
    return {};
  }
  Com<IShellView> view;
  if (FAILED(browser->QueryActiveShellView(view.put()))) return {};
  Com<IDispatch> background;
  if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, kIDispatch,
                                 reinterpret_cast<void**>(background.put())))) {
    return {};
  }
  Com<IShellFolderViewDual> folderView = background.as<IShellFolderViewDual>(kIShellFolderViewDual);
  Com<IDispatch> application;
  if (!folderView || FAILED(folderView->get_Application(application.put()))) return {};
  return application.as<IShellDispatch2>(kIShellDispatch2);
}

}  // namespace

bool openLinkAsDesktopUser(const std::wstring& url) {
  if (Com<IShellDispatch2> shell = desktopShell()) {
    Bstr file(url);
    VARIANT none{};
    VariantInit(&none);
    VARIANT show{};
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    if (SUCCEEDED(shell->ShellExecute(file.value, none, none, none, show))) {
      shellTrace("link opened through the desktop shell");
      return true;
    }
  }
  if (elevated()) {
    // A browser started from here would run with the administrator's rights.
    shellTrace("link not opened: no desktop shell to open it unelevated");
    return false;
  }
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  shellTrace(result > 32 ? "link opened" : "link not opened");
  return result > 32;
}

}  // namespace vesk
