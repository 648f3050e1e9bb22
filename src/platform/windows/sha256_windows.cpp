// SHA-256 from the system's cryptography primitives (BCrypt).
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <algorithm>
#include <memory>

#include "platform/windows/system_windows.hpp"

namespace vesk {
namespace {

bool succeeded(NTSTATUS status) {
  return status >= 0;
}

class BCryptSha256 final : public Sha256 {
 public:
  BCryptSha256() {
    ok_ = succeeded(BCryptOpenAlgorithmProvider(&alg_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
          succeeded(BCryptCreateHash(alg_, &hash_, nullptr, 0, nullptr, 0, 0));
  }
  ~BCryptSha256() override {
    if (hash_) BCryptDestroyHash(hash_);
    if (alg_) BCryptCloseAlgorithmProvider(alg_, 0);
  }
  BCryptSha256(const BCryptSha256&) = delete;
  BCryptSha256& operator=(const BCryptSha256&) = delete;

  void update(std::string_view bytes) override {
    // The length is a ULONG: very large input goes in parts.
    while (ok_ && !bytes.empty()) {
      const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
      ok_ =
          succeeded(BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                   static_cast<ULONG>(n), 0));
      bytes.remove_prefix(n);
    }
  }

  std::optional<Sha256Digest> finish() override {
    Sha256Digest digest{};
    const bool done = ok_ && succeeded(BCryptFinishHash(hash_, digest.data(),
                                                        static_cast<ULONG>(digest.size()), 0));
    ok_ = false;  // one digest per computation
    if (!done) return std::nullopt;
    return digest;
  }

 private:
  BCRYPT_ALG_HANDLE alg_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<Sha256> WindowsSystem::newSha256() {
  return std::make_unique<BCryptSha256>();
}

}  // namespace vesk
