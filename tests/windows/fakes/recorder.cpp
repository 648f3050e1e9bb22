// A recording stand-in for a system program in the Windows tests. Started by name, it is found
// beside the test executable before the system's own. It appends its command line, exactly as
// it received it, as one UTF-8 line to the file named by VESK_FAKE_LOG, and exits with the
// number in VESK_FAKE_EXIT (0 when unset). With VESK_FAKE_HOLD set it first waits, a minute at
// most, until the event of that name is set: a caller that waits for it is then plainly seen.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring envVar(const wchar_t* name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  return n > 0 && n < 32768 ? std::wstring(buf, n) : std::wstring();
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
    const wchar_t* line = GetCommandLineW();
    const int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), n, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);  // the terminator
    if (FILE* f = _wfopen(log.c_str(), L"ab")) {
      std::fprintf(f, "%s\n", utf8.c_str());
      std::fclose(f);
    }
  }
  const std::wstring code = envVar(L"VESK_FAKE_EXIT");
  return code.empty() ? 0 : static_cast<int>(std::wcstol(code.c_str(), nullptr, 10));
}
