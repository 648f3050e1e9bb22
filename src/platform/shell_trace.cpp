#include "platform/shell_trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/app/bridge.hpp"

namespace vesk {
namespace {

// In a release build the branch that reads the variable is discarded, so no code of it is built.
std::FILE* traceFile() {
  if constexpr (build::testHooks) {
    static std::FILE* const file = [] {
      const char* path = std::getenv("VESK_SHELL_TRACE");
      return (path && *path) ? std::fopen(path, "a") : nullptr;
    }();
    return file;
  } else {
    return nullptr;
  }
}

}  // namespace

bool shellTraceFileOpen() {
  return traceFile() != nullptr;
}

void writeShellTrace(std::string_view line) {
  std::FILE* file = traceFile();
  if (!file) return;
  static std::mutex m;
  std::lock_guard lock(m);
  std::fwrite(line.data(), 1, line.size(), file);
  std::fputc('\n', file);
  std::fflush(file);
}

void traceBridgeCall(std::string_view method, const std::optional<std::string>& answer) {
  if (!shellTraceOn()) return;
  shellTrace("call " + std::string(method) +
             (!answer                   ? " unanswered"
              : bridgeAnswerOk(*answer) ? " ok"
                                        : " error"));
}

}  // namespace vesk
