/*
 * Wraps one System in another: each override hands its arguments unchanged to the wrapped object
 * and returns that object's answer as it came, errors included. Nothing is cached or locked here,
 * so state and thread safety are those of the wrapped System. A subclass replaces single methods
 * while the others keep passing through, but calls the wrapped object makes on itself do not come
 * back to the subclass.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/system.hpp"

namespace vesk::test {

// Every call passed on to another System, most often the platform's own: a test derives from
// it and overrides only what must not reach the real machine, such as the installer's start.
class ForwardingSystem : public System {
 public:
  // Keeps a reference, not a copy, so `real` must outlive this object.
  explicit ForwardingSystem(System& real) : real_(real) {}

  std::string env(std::string_view name) override { return real_.env(name); }
  std::string userConfigDir() override { return real_.userConfigDir(); }
  std::string tempDir() override { return real_.tempDir(); }
  std::string executablePath() override { return real_.executablePath(); }
  std::string protectedExecutable() override { return real_.protectedExecutable(); }
  std::int64_t nowMillis() override { return real_.nowMillis(); }
  std::unique_ptr<Sha256> newSha256() override { return real_.newSha256(); }
  std::optional<std::string> freshPrivateFolder(const std::string& path) override {
    return real_.freshPrivateFolder(path);
  }
  FileText readUserFile(const std::string& path) override { return real_.readUserFile(path); }
  std::optional<std::string> writeUserFile(const std::string& path,
                                           const std::string& text) override {
    return real_.writeUserFile(path, text);
  }
  std::optional<std::string> trustMachineFolder(const std::string& dir, bool create) override {
    return real_.trustMachineFolder(dir, create);
  }
  FileText readMachineFile(const std::string& path) override { return real_.readMachineFile(path); }
  bool removeMachineFile(const std::string& path) override { return real_.removeMachineFile(path); }
  std::string updateDownloadRoot() override { return real_.updateDownloadRoot(); }
  std::optional<std::string> verifyInstaller(const std::string& installer,
                                             std::int64_t versionCode) override {
    return real_.verifyInstaller(installer, versionCode);
  }
  // Replacing this method alone still lets verifyInstaller reach the wrapped System, since each
  // method forwards on its own.
  std::optional<std::string> startInstaller(const std::string& installer,
                                            const std::string& program) override {
    return real_.startInstaller(installer, program);
  }

 private:
  // Not owned: destroying the wrapper leaves the wrapped System alive.
  System& real_;
};

}  // namespace vesk::test
