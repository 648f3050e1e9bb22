#include "platform/linux/system_linux.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vesk {

std::string LinuxSystem::env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

std::string LinuxSystem::userConfigDir() {
  if (std::string xdg = env("XDG_CONFIG_HOME"); xdg.starts_with('/')) return xdg;
  if (std::string home = env("HOME"); !home.empty()) return home + "/.config";
  return {};
}

std::string LinuxSystem::tempDir() {
  std::string dir = env("TMPDIR");
  return dir.empty() ? "/tmp" : dir;
}

std::string LinuxSystem::executablePath() {
  std::string buf(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

}  // namespace vesk
