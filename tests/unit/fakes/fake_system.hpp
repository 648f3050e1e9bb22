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
#include <set>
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
  // What protectedExecutable answers: `finalExe` (else `exe`) while the folder is protected.
  std::atomic<bool> exeFolderProtected{true};
  std::string finalExe;
  std::string protectedExecutable() override {
    if (!exeFolderProtected) return {};
    return finalExe.empty() ? exe : finalExe;
  }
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

  // The plain file system, refusing links as the platforms do.
  FileText readUserFile(const std::string& path) override { return readMachineFile(path); }
  std::optional<std::string> writeUserFile(const std::string& path,
                                           const std::string& text) override {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p(path);
    fs::create_directories(p.parent_path(), ec);
    if (fs::is_symlink(fs::symlink_status(p.parent_path(), ec))) return "a link";
    const fs::path tmp = p.string() + ".new";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out) return "cannot write";
    }
    fs::rename(tmp, p, ec);
    if (ec) return ec.message();
    return std::nullopt;
  }

  // The machine folders, likewise; `machineFolderRefusal` makes
  // every machine folder refused, as a folder of the wrong owner is.
  std::optional<std::string> machineFolderRefusal;

  std::optional<std::string> trustMachineFolder(const std::string& dir, bool create) override {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto st = fs::symlink_status(dir, ec);
    if (fs::is_symlink(st)) return "a link";
    if (!fs::exists(st)) {
      if (!create) return "missing";
      fs::create_directories(dir, ec);
      if (ec) return ec.message();
    } else if (!fs::is_directory(st)) {
      return "not a folder";
    }
    return machineFolderRefusal;
  }

  // Files that read as another account's, as one planted by a standard user does.
  std::set<std::string> foreignFiles;

  FileText readMachineFile(const std::string& path) override {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto st = fs::symlink_status(path, ec);
    FileText out;
    if (!fs::exists(st)) return out;
    if (foreignFiles.contains(path)) {
      out.error = "owned by another account";
      return out;
    }
    if (!fs::is_regular_file(st)) {
      out.error = "not a plain file";
      return out;
    }
    out.found = true;
    out.text = readFile(path);
    return out;
  }

  // As the platforms remove: a link as itself, never a folder; each call is recorded.
  bool removeMachineFile(const std::string& path) override {
    {
      std::lock_guard lock(m_);
      removed_.push_back(path);
    }
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) return false;
    std::filesystem::remove(path, ec);
    return !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
  }
  std::vector<std::string> removed() const {
    std::lock_guard lock(m_);
    return removed_;
  }

  std::string updateDownloadRoot() override { return temp; }

  // When set, every installer is refused with this reason.
  std::optional<std::string> installerRefusal;
  std::optional<std::string> verifyInstaller(const std::string& installer,
                                             std::int64_t versionCode) override {
    std::lock_guard lock(m_);
    verified_.push_back({installer, versionCode});
    return installerRefusal;
  }
  // The installers the platform was asked about, each with the version code it must carry.
  struct Verified {
    std::string installer;
    std::int64_t versionCode = 0;
  };
  std::vector<Verified> verified() const {
    std::lock_guard lock(m_);
    return verified_;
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
  std::vector<Verified> verified_;
  std::vector<std::string> removed_;
};

}  // namespace vesk::test
