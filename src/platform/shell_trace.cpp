#include "platform/shell_trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vesk {

void writeShellTrace(std::string_view line) {
  if constexpr (!build::testHooks) return;
  static std::FILE* const file = [] {
    const char* path = std::getenv("VESK_SHELL_TRACE");
    return (path && *path) ? std::fopen(path, "a") : nullptr;
  }();
  if (!file) return;
  static std::mutex m;
  std::lock_guard lock(m);
  std::fwrite(line.data(), 1, line.size(), file);
  std::fputc('\n', file);
  std::fflush(file);
}

}  // namespace vesk
