// A recording stand-in for a system program in the Windows tests, put where the system keeps
// the program. It appends its command line, exactly as it received it, as one UTF-8 line to
// the file named by VESK_FAKE_LOG, followed by the text of the file an /XML argument names (a
// task definition, read as schtasks reads it: UTF-16 after a byte-order mark), and exits with
// the number in VESK_FAKE_EXIT (0 when unset). With VESK_FAKE_HOLD set it first waits, a minute at
// most, until the event of that name is set: a caller that waits for it is then plainly seen.
// With VESK_FAKE_ENV_LOG set it writes its environment to that file.
// With VESK_FAKE_WINDOW set it also appends, to the file it names, how it was asked to show its
// window ("show N", -1 when the caller chose nothing) and whether it has a console window.
#include <windows.h>
// After windows.h, which it relies on.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring envVar(const wchar_t* name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  return n > 0 && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

std::string utf8(const wchar_t* text, int length) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

// The text of the file after an /XML argument, with a line of its own for what went wrong;
// empty when there is no such argument.
std::string xmlArgument() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string out;
  for (int i = 1; argv && i + 1 < argc; ++i) {
    if (_wcsicmp(argv[i], L"/XML") != 0) continue;
    std::string bytes;
    if (FILE* f = _wfopen(argv[i + 1], L"rb")) {
      char chunk[4096];
      std::size_t got;
      while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
      std::fclose(f);
    } else {
      out = "(the /XML file cannot be read)\n";
      break;
    }
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE' || bytes.size() % 2) {
      out = "(the /XML file is not UTF-16 with a byte-order mark)\n";
      break;
    }
    out = utf8(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
               static_cast<int>(bytes.size() / 2 - 1));
    break;
  }
  LocalFree(argv);
  return out;
}

}  // namespace

int main() {
  const std::wstring hold = envVar(L"VESK_FAKE_HOLD");
  if (!hold.empty()) {
    if (HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, hold.c_str())) {
      WaitForSingleObject(event, 60000);
      CloseHandle(event);
    }
  }
  const std::wstring log = envVar(L"VESK_FAKE_LOG");
  if (!log.empty()) {
    const std::string line = utf8(GetCommandLineW(), -1);  // with its terminator
    const std::string xml = xmlArgument();
    if (FILE* f = _wfopen(log.c_str(), L"ab")) {
      std::fprintf(f, "%s\n%s", line.c_str(), xml.c_str());
      std::fclose(f);
    }
  }
  // With VESK_FAKE_ENV_LOG set it also writes its whole environment there, one entry a line.
  const std::wstring envLog = envVar(L"VESK_FAKE_ENV_LOG");
  if (!envLog.empty()) {
    if (FILE* f = _wfopen(envLog.c_str(), L"wb")) {
      wchar_t* block = GetEnvironmentStringsW();
      for (const wchar_t* at = block; at && *at; at += std::wcslen(at) + 1) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, at, -1, nullptr, 0, nullptr, nullptr);
        std::string entry(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, at, -1, entry.data(), n, nullptr, nullptr);
        std::fprintf(f, "%s\n", entry.c_str());
      }
      if (block) FreeEnvironmentStringsW(block);
      std::fclose(f);
    }
  }
  const std::wstring window = envVar(L"VESK_FAKE_WINDOW");
  if (!window.empty()) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    GetStartupInfoW(&si);
    const int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1;
    if (FILE* f = _wfopen(window.c_str(), L"ab")) {
      std::fprintf(f, "show %d console-window %d\n", show, GetConsoleWindow() != nullptr ? 1 : 0);
      std::fclose(f);
    }
  }
  const std::wstring code = envVar(L"VESK_FAKE_EXIT");
  return code.empty() ? 0 : static_cast<int>(std::wcstol(code.c_str(), nullptr, 10));
}
