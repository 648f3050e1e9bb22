#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ports/system.hpp"

namespace vesk::test {

// A fresh temporary folder, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("vesk-test-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// A whole file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes `text` as the whole file, creating its folders.
inline void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Environment, folders, clock and launches under the test's control.
class FakeSystem : public System {
 public:
  struct Launch {
    std::string installer;
    std::string program;
  };

  std::map<std::string, std::string, std::less<>> vars;
  std::string configDir;
  std::string temp;
  std::string exe = "/opt/vesk/vesk-dns";
  std::atomic<std::int64_t> now{1'700'000'000'000};
  // Makes SHA-256 computations; none when unset.
  std::function<std::unique_ptr<Sha256>()> sha256;
  // When set, the private folder cannot be made, or the installer's launcher does not start.
  std::optional<std::string> folderError;
  std::optional<std::string> launchError;

  std::string env(std::string_view name) override {
    auto it = vars.find(name);
    return it == vars.end() ? "" : it->second;
  }
  // Runs whenever the settings folder is asked for (a test may hold a settings write there).
  std::function<void()> onConfigDir;
  std::string userConfigDir() override {
    if (onConfigDir) onConfigDir();
    return configDir;
  }
  std::string tempDir() override { return temp; }
  std::string executablePath() override { return exe; }
  std::int64_t nowMillis() override { return now; }
  std::unique_ptr<Sha256> newSha256() override { return sha256 ? sha256() : nullptr; }

  // The platforms' own versions are tested with the platforms; this one only keeps the
  // contract of starting empty.
  std::optional<std::string> freshPrivateFolder(const std::string& path) override {
    if (folderError) return folderError;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (!std::filesystem::create_directories(path, ec)) return "cannot create " + path;
    return std::nullopt;
  }

  std::optional<std::string> startInstaller(const std::string& installer,
                                            const std::string& program) override {
    std::lock_guard lock(m_);
    if (launchError) return launchError;
    launches_.push_back({installer, program});
    return std::nullopt;
  }

  std::vector<Launch> launches() const {
    std::lock_guard lock(m_);
    return launches_;
  }

 private:
  mutable std::mutex m_;
  std::vector<Launch> launches_;
};

}  // namespace vesk::test
