#include "platform/windows/net/child_environment_windows.hpp"

#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>

#include "build_settings.hpp"

namespace vesk {
namespace {

std::wstring knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) out = path;
  CoTaskMemFree(path);
  return out;
}

std::wstring windowsFolder() {
  wchar_t buf[MAX_PATH + 1];
  const UINT n = GetSystemWindowsDirectoryW(buf, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? std::wstring(buf, n) : std::wstring(L"C:\\Windows");
}

const wchar_t* architecture() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_ARM64:
      return L"ARM64";
    case PROCESSOR_ARCHITECTURE_AMD64:
      return L"AMD64";
    default:
      return L"x86";
  }
}

std::wstring nameOf(const std::wstring& entry) {
  std::wstring name = entry.substr(0, entry.find(L'=', 1));
  CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

}  // namespace

std::vector<std::wstring> childEnvironment(const std::wstring& systemFolder) {
  const std::wstring windows = windowsFolder();
  const std::wstring powershell = systemFolder + L"\\WindowsPowerShell\\v1.0";
  std::vector<std::wstring> env = {
      L"SystemRoot=" + windows,
      L"windir=" + windows,
      L"SystemDrive=" + windows.substr(0, 2),
      L"ComSpec=" + systemFolder + L"\\cmd.exe",
      L"PATH=" + systemFolder + L";" + windows + L";" + systemFolder + L"\\Wbem;" + powershell +
          L"\\",
      L"PATHEXT=.COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC",
      // Windows PowerShell adds the all-users module folder under Program Files in front of
      // $PSHOME\Modules; both are the administrators' alone.
      L"PSModulePath=" + powershell + L"\\Modules",
      L"TEMP=" + windows + L"\\Temp",
      L"TMP=" + windows + L"\\Temp",
      L"ProgramData=" + knownFolder(FOLDERID_ProgramData),
      L"ProgramFiles=" + knownFolder(FOLDERID_ProgramFiles),
      std::wstring(L"PROCESSOR_ARCHITECTURE=") + architecture(),
  };
  if constexpr (build::testHooks) {
    // Development builds: the recording stand-ins of the tests learn where to write from the
    // VESK_FAKE_* variables, which a release never passes on.
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* at = block; at && *at; at += std::wcslen(at) + 1) {
      if (std::wstring_view(at).starts_with(L"VESK_FAKE_")) env.emplace_back(at);
    }
    if (block) FreeEnvironmentStringsW(block);
  }
  return env;
}

std::wstring environmentBlock(std::vector<std::wstring> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return nameOf(a) < nameOf(b); });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

}  // namespace vesk
