#pragma once

#include <string>

#include "core/ports/protector.hpp"

namespace vesk {

// Token protection on Linux: AES-256-GCM under a random per-user key that lives in the Secret
// Service (the desktop keyring), so only the same user, with the keyring unlocked, can read a
// blob back. Like DPAPI with CRYPTPROTECT_UI_FORBIDDEN it never prompts: a locked or absent
// keyring makes both calls fail.
//
// Blob: version byte 1, 12-byte nonce, ciphertext, 16-byte tag.
class SecretServiceProtector final : public Protector {
 public:
  // `keyName` tells keys apart in the keyring; tests use their own.
  explicit SecretServiceProtector(std::string keyName = "token");

  std::optional<std::string> protect(const std::string& plain) override;
  std::optional<std::string> unprotect(const std::string& blob) override;

 private:
  std::string keyName_;
};

}  // namespace vesk
