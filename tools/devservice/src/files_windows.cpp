// The state file's replacement on Windows.
#include <windows.h>
// after windows.h
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "files.hpp"

namespace vesk::devservice {
namespace {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string errorText(DWORD code) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n && text ? std::string(text, n) : std::string();
  if (text) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
    out.pop_back();
  }
  return out + " (error " + std::to_string(code) + ")";
}

// A security descriptor whose protected DACL grants full access to the account running the
// stand-in and to no one else: the file holds password hashes and session digests.
std::unique_ptr<void, LocalFreer> currentUserOnly() {
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return nullptr;
  const UniqueHandle token(rawToken);
  DWORD size = 0;
  ::GetTokenInformation(rawToken, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(rawToken, TokenUser, buffer.data(), size, &size)) {
    return nullptr;
  }
  wchar_t* sidText = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sidText)) {
    return nullptr;
  }
  const std::unique_ptr<void, LocalFreer> sidOwner(sidText);
  const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sidText) + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return nullptr;
  }
  return std::unique_ptr<void, LocalFreer>(descriptor);
}

}  // namespace

std::string replaceFilePrivately(const std::string& path, std::string_view text) {
  const std::string temp = path + ".tmp";
  const std::wstring widePath = wide(path);
  const std::wstring wideTemp = wide(temp);
  const auto descriptor = currentUserOnly();
  if (!descriptor) return "cannot make an owner-only ACL: " + errorText(::GetLastError());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  UniqueHandle file(::CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    return "cannot write " + temp + ": " + errorText(::GetLastError());
  }
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    DWORD written = 0;
    const DWORD chunk = DWORD(std::min<std::size_t>(text.size() - done, 1u << 30));
    ok = ::WriteFile(file.get(), text.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  ok = ok && ::FlushFileBuffers(file.get());
  const DWORD writeError = ok ? 0 : ::GetLastError();
  // Closed here, before the rename, whose outcome depends on it.
  ok = ::CloseHandle(file.release()) && ok;
  // The rename replaces the old file in one step and returns once it is on disk.
  if (!ok || !::MoveFileExW(wideTemp.c_str(), widePath.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string error =
        "cannot write " + path + ": " + errorText(writeError ? writeError : ::GetLastError());
    ::DeleteFileW(wideTemp.c_str());
    return error;
  }
  return "";
}

}  // namespace vesk::devservice
