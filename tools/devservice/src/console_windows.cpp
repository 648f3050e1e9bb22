// Arguments and the console's stop requests on Windows.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <atomic>
#include <memory>

#include "console.hpp"

namespace vesk::devservice {
namespace {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h) ::CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The handler runs on a thread that the system starts and may outlive the StopRequest by a
// moment: the events it uses are the process's, closed when it exits.
const UniqueHandle stopEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
const UniqueHandle stoppedEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
std::atomic<DWORD> stopType{0};

BOOL WINAPI onConsoleEvent(DWORD type) {
  stopType = type;
  ::SetEvent(stopEvent.get());
  // For a closing console, logoff or shutdown the process ends when the handler returns: give
  // the main thread a moment to stop the servers and flush the log first.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    ::WaitForSingleObject(stoppedEvent.get(), 4000);
  }
  return TRUE;
}

std::string utf8(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(std::size_t(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();  // the terminating NUL
  return out;
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // argv is in the ANSI code page, which cannot hold every file name: the wide command line
  // is read instead.
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!args) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(utf8(args[i]));
  ::LocalFree(args);
  return out;
}

StopRequest::StopRequest() {
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopRequest::~StopRequest() {
  ::SetEvent(stoppedEvent.get());
  ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}

std::string StopRequest::wait() {
  ::WaitForSingleObject(stopEvent.get(), INFINITE);
  switch (stopType.load()) {
    case CTRL_C_EVENT:
      return "Ctrl+C";
    case CTRL_BREAK_EVENT:
      return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
      return "console closed";
    case CTRL_LOGOFF_EVENT:
      return "logoff";
    case CTRL_SHUTDOWN_EVENT:
      return "shutdown";
    default:
      return "stop request";
  }
}

}  // namespace vesk::devservice
