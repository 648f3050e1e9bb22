// The installer's launcher on Windows: the command interpreter runs the updater's command text
// with its window hidden and no console, and the program does not wait for it.
#include <windows.h>

#include <string>

#include "platform/windows/update_launch_windows.hpp"

#include "core/update_command.hpp"
#include "platform/windows/system_windows.hpp"
#include "platform/windows/text_windows.hpp"

namespace vesk {

// The command line of cmd.exe for `/C text`. The interpreter does not read the usual backslash
// escapes: it takes everything after /C, drops the first and the last quotation mark, and runs
// the rest as written. So the text goes inside one pair of quotation marks, unescaped, and the
// interpreter sees exactly its three steps (a backslash before each inner quotation mark would
// reach `start` and spoil them). Windows paths cannot hold a quotation mark.
std::wstring interpreterCommandLine(const std::wstring& text) {
  return L"cmd.exe /C \"" + text + L"\"";
}

std::optional<std::string> WindowsSystem::startInstaller(const std::string& installer,
                                                         const std::string& program) {
  std::wstring line = interpreterCommandLine(widen(installerCommand(installer, program)));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  // Started by name: the program's own folder is searched before the system's.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi)) {
    return "cannot start cmd.exe: error " + std::to_string(GetLastError());
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return std::nullopt;
}

}  // namespace vesk
