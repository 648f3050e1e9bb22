#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "core/ports/protector.hpp"

namespace vesk::test {

// A stand-in for the user's protection: blobs are the plain bytes behind a marker, so a blob of
// another "user" (another marker) or garbage is refused. `broken` makes protection fail.
class FakeProtector : public Protector {
 public:
  explicit FakeProtector(std::string marker = "user1:") : marker_(std::move(marker)) {}

  std::atomic<bool> broken{false};
  std::atomic<int> calls{0};
  // Runs inside protect (a test may stand in for a slow keyring there).
  std::function<void()> onProtect;

  std::optional<std::string> protect(const std::string& plain) override {
    ++calls;
    if (onProtect) onProtect();
    if (broken) return std::nullopt;
    return marker_ + plain;
  }
  std::optional<std::string> unprotect(const std::string& blob) override {
    ++calls;
    if (blob.rfind(marker_, 0) != 0) return std::nullopt;
    return blob.substr(marker_.size());
  }

 private:
  std::string marker_;
};

}  // namespace vesk::test
