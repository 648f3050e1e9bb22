#include "platform/shell_trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/app/bridge.hpp"

namespace vesk {
namespace {

std::FILE* traceFile() {
  static std::FILE* const file = [] {
    const char* path = std::getenv("VESK_SHELL_TRACE");
    return (path && *path) ? std::fopen(path, "a") : nullptr;
  }();
  return file;
}

}  // namespace

bool shellTraceFileOpen() {
  if constexpr (!build::testHooks) return false;
  return traceFile() != nullptr;
}

void writeShellTrace(std::string_view line) {
  if constexpr (!build::testHooks) return;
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
