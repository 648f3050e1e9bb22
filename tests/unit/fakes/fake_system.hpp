#pragma once

#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "platform/ports/system.hpp"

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

// Environment and folders under the test's control.
class FakeSystem : public System {
 public:
  std::map<std::string, std::string, std::less<>> vars;
  std::string configDir;
  std::string temp;
  std::string exe = "/opt/vesk/vesk-dns";

  std::string env(std::string_view name) override {
    auto it = vars.find(name);
    return it == vars.end() ? "" : it->second;
  }
  std::string userConfigDir() override { return configDir; }
  std::string tempDir() override { return temp; }
  std::string executablePath() override { return exe; }
};

}  // namespace vesk::test
