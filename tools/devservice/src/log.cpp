#include "log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace vesk::devservice {
namespace {
std::atomic<bool> quietLog{false};
}

void setLogQuiet(bool quiet) {
  quietLog = quiet;
}

void logLine(std::string_view category, std::string_view text) {
  if (quietLog) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &secs);
#else
  localtime_r(&secs, &local);
#endif
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  std::string line;
  line.reserve(text.size() + 32);
  line.append(stamp).append(" ").append(category).append(" ").append(text).append("\n");
  // stdio locks the stream for the one call, so the line stays whole.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace vesk::devservice
