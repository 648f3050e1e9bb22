#include "platform/linux/system_linux.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/linux/no_follow_linux.hpp"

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

std::string LinuxSystem::updateDownloadRoot() {
  if (std::string run = env("XDG_RUNTIME_DIR"); run.starts_with('/')) return run;
  if (std::string cache = env("XDG_CACHE_HOME"); cache.starts_with('/')) return cache;
  if (std::string home = env("HOME"); !home.empty()) return home + "/.cache";
  return {};
}

std::string LinuxSystem::executablePath() {
  std::string buf(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

std::optional<std::string> LinuxSystem::verifyInstaller(const std::string&, std::int64_t) {
  if (startsDownloadedInstallers_) return std::nullopt;
  return std::string(
      "no publisher's signature to check on Linux: install the new version "
      "from the site");
}

std::string LinuxSystem::protectedExecutable() {
  // The path as the kernel resolved it (/proc/self/exe), and the file and every folder up to /
  // judged without following a link.
  std::string exe = executablePath();
  const bool distrusted =
      exe.empty() || executableDistrust(exe, [](const std::string& path, struct stat& st) {
                       return lstat(path.c_str(), &st) == 0 ? 0 : errno;
                     }).has_value();
  return distrusted ? std::string() : exe;
}

}  // namespace vesk
