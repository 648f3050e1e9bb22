#include "platform/windows/shell/webview2_runtime_windows.hpp"

#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <cwchar>
#include <vector>

#include "platform/windows/registry_windows.hpp"

namespace vesk {
namespace {

#if defined(__aarch64__) || defined(_M_ARM64)
constexpr wchar_t kArch[] = L"arm64";
#elif defined(__x86_64__) || defined(_M_X64)
constexpr wchar_t kArch[] = L"x64";
#else
constexpr wchar_t kArch[] = L"x86";
#endif

bool fileExists(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring join(std::wstring dir, const std::wstring& name) {
  if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
  return dir + name;
}

std::wstring browserDll(const std::wstring& folder, const wchar_t* arch) {
  return join(folder, std::wstring(L"EBWebView\\") + arch + L"\\EmbeddedBrowserWebView.dll");
}

// The DLL of one registration for this process's architecture: in the folder of that version,
// from ClientState's EBWebView value (a path ending in the version) or else from Clients'
// install location plus the version. `otherArch` tells whether a folder holds only the DLL of
// another architecture (an x64 program on ARM64 Windows, say).
std::wstring runtimeDll(HKEY root, const RegKey& clients, const std::wstring& version,
                        bool& otherArch) {
  std::vector<std::wstring> folders;
  RegKey state(root, kWebViewClientStateKey, KEY_WOW64_32KEY);
  if (auto folder = state.string(L"EBWebView"); folder && !folder->empty()) {
    folders.push_back(*folder);
  }
  if (auto location = clients.string(L"location"); location && !location->empty()) {
    folders.push_back(join(*location, version));
  }
  for (const auto& folder : folders) {
    if (std::wstring dll = browserDll(folder, kArch); fileExists(dll)) return dll;
  }
  for (const auto& folder : folders) {
    for (const wchar_t* arch : {L"x64", L"arm64", L"x86"}) {
      otherArch = otherArch || fileExists(browserDll(folder, arch));
    }
  }
  return {};
}

// The full path, lower case, for comparing.
std::wstring comparable(const std::wstring& path) {
  std::wstring full(32768, L'\0');
  const DWORD n =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  full.resize(n > 0 && n < 32768 ? n : 0);
  CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
  return full;
}

bool under(const std::wstring& file, const std::vector<std::wstring>& folders) {
  if (folders.empty()) return true;
  const std::wstring path = comparable(file);
  for (const auto& folder : folders) {
    std::wstring prefix = comparable(folder);
    if (prefix.empty()) continue;
    if (prefix.back() != L'\\') prefix += L'\\';
    if (path.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace

std::optional<WebViewVersion> parseWebViewVersion(std::wstring_view text) {
  WebViewVersion v;
  std::size_t part = 0;
  std::size_t digits = 0;
  unsigned long long value = 0;
  for (wchar_t c : text) {
    if (c >= L'0' && c <= L'9') {
      value = value * 10 + static_cast<unsigned>(c - L'0');
      if (++digits > 9) return std::nullopt;
    } else if (c == L'.' && digits > 0 && part < 3) {
      v.parts[part++] = static_cast<unsigned>(value);
      value = 0;
      digits = 0;
    } else {
      return std::nullopt;
    }
  }
  if (part != 3 || digits == 0) return std::nullopt;
  v.parts[3] = static_cast<unsigned>(value);
  return v;
}

WebViewSearch webViewSearchForThisProcess() {
  WebViewSearch search;
  HANDLE token = nullptr;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated =
      OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
      elevation.TokenIsElevated;
  if (token) CloseHandle(token);
  if (!elevated) return search;
  search.currentUser = false;
  for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFiles}) {
    PWSTR path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(*id, KF_FLAG_DEFAULT, nullptr, &path)) && path) {
      search.dllFolders.emplace_back(path);
    }
    CoTaskMemFree(path);
  }
  return search;
}

void clearWebViewVariables() {
  std::vector<std::wstring> names;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* at = block; at && *at; at += wcslen(at) + 1) {
    std::wstring entry(at);
    const std::wstring name = entry.substr(0, entry.find(L'=', 1));
    std::wstring upper = name;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    if (upper.rfind(L"WEBVIEW2_", 0) == 0) names.push_back(name);
  }
  if (block) FreeEnvironmentStringsW(block);
  for (const auto& name : names) SetEnvironmentVariableW(name.c_str(), nullptr);
}

WebViewRuntime findWebViewRuntime(const WebViewSearch& search) {
  WebViewRuntime best;
  std::optional<WebViewVersion> bestVersion;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    if (root == HKEY_CURRENT_USER && !search.currentUser) continue;
    // The updater registers as a 32-bit program; KEY_WOW64_32KEY finds its key on 64-bit
    // Windows (under WOW6432Node) and on 32-bit Windows alike.
    RegKey clients(root, kWebViewClientsKey, KEY_WOW64_32KEY);
    auto pv = clients.string(L"pv");
    auto version = pv ? parseWebViewVersion(*pv) : std::nullopt;
    if (!version || *version == WebViewVersion{}) continue;
    if (*version < kMinimumWebView) {
      // Remember the newest old one, for the message, unless a new one lacks only our part.
      if (best.status != WebViewRuntime::Status::OtherArchitecture &&
          (!bestVersion || *version > *bestVersion)) {
        bestVersion = version;
        best = {WebViewRuntime::Status::TooOld, *pv, {}};
      }
      continue;
    }
    bool otherArch = false;
    std::wstring dll = runtimeDll(root, clients, *pv, otherArch);
    if (!dll.empty() && under(dll, search.dllFolders)) {
      return {WebViewRuntime::Status::Ready, *pv, std::move(dll)};
    }
    if (otherArch) {
      best = {WebViewRuntime::Status::OtherArchitecture, *pv, {}};
      bestVersion = version;
    }
  }
  return best;
}

}  // namespace vesk
