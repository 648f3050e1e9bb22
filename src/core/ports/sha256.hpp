#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vesk {

using Sha256Digest = std::array<unsigned char, 32>;

// One SHA-256 computation, fed piece by piece (OpenSSL on Linux, BCrypt on Windows).
class Sha256 {
 public:
  virtual ~Sha256() = default;
  // Adds the next bytes. A failure of the platform is remembered and reported by finish.
  virtual void update(std::string_view bytes) = 0;
  // The digest of everything fed; nullopt when the platform failed at any step. Call once.
  virtual std::optional<Sha256Digest> finish() = 0;
};

}  // namespace vesk
