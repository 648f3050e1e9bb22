// The per-user settings file on Windows. It lives in the user's profile, which the user (and
// any unelevated program of theirs) may fill with junctions, links and hard links while this
// program runs elevated. So the folder is opened as itself and must be no reparse point and
// lie where its path says (no junction above it), and it is held open without delete sharing,
// which keeps it and every folder above it from being renamed or replaced meanwhile. The file
// is read through a handle that does not follow a link, and written as a new file of a fresh
// name that then replaces the old name: an existing file, which may be a link or a second name
// of a system file, is never opened for writing.
#include <windows.h>

#include <string>

#include "platform/windows/handle_windows.hpp"
#include "platform/windows/system_windows.hpp"
#include "platform/windows/text_windows.hpp"

namespace vesk {
namespace {

constexpr DWORD kMaxUserFile = 1024 * 1024;

std::string win32Error(const std::string& what, DWORD code) {
  return what + ": error " + std::to_string(code);
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The path as the file system names it: full, long names, no "\\?\" prefix, lower case for
// comparing.
std::wstring comparable(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    path = L"\\\\" + path.substr(8);
  } else if (path.rfind(L"\\\\?\\", 0) == 0) {
    path = path.substr(4);
  }
  std::wstring full(32768, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n > 0 && n < full.size()) path.assign(full.data(), n);
  n = GetLongPathNameW(path.c_str(), full.data(), static_cast<DWORD>(full.size()));
  if (n > 0 && n < full.size()) path.assign(full.data(), n);
  while (path.size() > 3 && isSeparator(path.back())) path.pop_back();
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
  return path;
}

// Opens the folder as itself and checks it; held open, it cannot be moved.
std::optional<std::string> openFolder(const std::wstring& dir, UniqueHandle& out) {
  out =
      UniqueHandle(CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out.valid()) return win32Error("cannot open " + narrow(dir), GetLastError());
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(out.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return win32Error("cannot read " + narrow(dir), GetLastError());
  }
  if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return std::string("the settings folder is a junction or link");
  }
  if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::string("not a folder");
  std::wstring final(32768, L'\0');
  const DWORD n =
      GetFinalPathNameByHandleW(out.get(), final.data(), static_cast<DWORD>(final.size()),
                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= final.size())
    return win32Error("cannot resolve " + narrow(dir), GetLastError());
  final.resize(n);
  if (comparable(final) != comparable(dir)) {
    return "the settings folder leads elsewhere, to " + narrow(final);
  }
  return std::nullopt;
}

bool split(const std::wstring& path, std::wstring& dir, std::wstring& name) {
  std::size_t cut = path.size();
  while (cut > 0 && !isSeparator(path[cut - 1])) --cut;
  if (cut <= 1 || cut == path.size()) return false;
  dir = path.substr(0, cut - 1);
  name = path.substr(cut);
  return name != L"." && name != L"..";
}

}  // namespace

FileText WindowsSystem::readUserFile(const std::string& path) {
  FileText out;
  std::wstring dir, name;
  if (!split(widen(path), dir, name)) {
    out.error = "not a file path: " + path;
    return out;
  }
  if (GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES) return out;  // nothing yet
  UniqueHandle folder;
  if ((out.error = openFolder(dir, folder))) return out;
  const UniqueHandle file(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) out.error = win32Error("cannot open " + path, err);
    return out;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      info.nNumberOfLinks != 1 || info.nFileSizeHigh != 0 || info.nFileSizeLow > kMaxUserFile) {
    out.error = "not a plain file of one name";
    return out;
  }
  out.text.resize(info.nFileSizeLow);
  DWORD got = 0;
  if (!out.text.empty() &&
      (!ReadFile(file.get(), out.text.data(), info.nFileSizeLow, &got, nullptr) ||
       got != info.nFileSizeLow)) {
    out.error = win32Error("cannot read " + path, GetLastError());
    out.text.clear();
    return out;
  }
  out.found = true;
  return out;
}

std::optional<std::string> WindowsSystem::writeUserFile(const std::string& path,
                                                        const std::string& text) {
  const std::wstring full = widen(path);
  std::wstring dir, name;
  if (!split(full, dir, name)) return "not a file path: " + path;
  // Missing folders are made; existing ones are judged below.
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && !isSeparator(dir[i])) continue;
    const std::wstring prefix = dir.substr(0, i);
    if (prefix.size() <= 3 && prefix.find(L':') != std::wstring::npos) continue;
    CreateDirectoryW(prefix.c_str(), nullptr);
  }
  UniqueHandle folder;
  if (auto refused = openFolder(dir, folder)) return refused;

  const std::wstring tmp = full + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                           std::to_wstring(GetTickCount64()) + L".tmp";
  bool ok = false;
  {
    // CREATE_NEW: fails on any name already there, a planted link included.
    const UniqueHandle file(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
    if (!file.valid()) return win32Error("cannot create the new settings file", GetLastError());
    DWORD written = 0;
    ok = (text.empty() ||
          (WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size())) &&
         FlushFileBuffers(file.get());
  }
  // The rename replaces the old name itself, whatever it was; it follows no link.
  if (!ok ||
      !MoveFileExW(tmp.c_str(), full.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = GetLastError();
    DeleteFileW(tmp.c_str());
    return win32Error("cannot write " + path, err);
  }
  return std::nullopt;
}

}  // namespace vesk
