// The primitives from the system's cryptography library (CNG, bcrypt.dll).
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include "crypto_backend.hpp"

namespace vesk::devservice::backend {
namespace {

// An algorithm provider, closed when it goes.
class Provider {
 public:
  Provider(const wchar_t* algorithm, ULONG flags) {
    const NTSTATUS status = BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, flags);
    if (status < 0) cryptoFailed("BCryptOpenAlgorithmProvider", long(status));
  }
  ~Provider() { BCryptCloseAlgorithmProvider(handle_, 0); }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

PUCHAR bytesOf(std::string_view text) {
  // The functions take non-const pointers but only read their input.
  return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

}  // namespace

Digest sha256(std::string_view bytes) {
  const Provider sha(BCRYPT_SHA256_ALGORITHM, 0);
  Digest digest{};
  // A hash object rather than BCryptHash, which the arm64 toolchain's headers do not declare.
  // Installers are far below the 4 GiB that a ULONG length allows.
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = BCryptCreateHash(sha.get(), &hash, nullptr, 0, nullptr, 0, 0);
  if (status < 0) cryptoFailed("BCryptCreateHash", long(status));
  status = BCryptHashData(hash, bytesOf(bytes), ULONG(bytes.size()), 0);
  if (status >= 0) status = BCryptFinishHash(hash, digest.data(), ULONG(digest.size()), 0);
  BCryptDestroyHash(hash);
  if (status < 0) cryptoFailed("BCryptHashData", long(status));
  return digest;
}

Digest pbkdf2HmacSha256(std::string_view password, std::string_view salt, unsigned iterations) {
  const Provider hmac(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  Digest key{};
  const NTSTATUS status =
      BCryptDeriveKeyPBKDF2(hmac.get(), bytesOf(password), ULONG(password.size()), bytesOf(salt),
                            ULONG(salt.size()), iterations, key.data(), ULONG(key.size()), 0);
  if (status < 0) cryptoFailed("BCryptDeriveKeyPBKDF2", long(status));
  return key;
}

void randomBytes(std::span<std::uint8_t> out) {
  const NTSTATUS status =
      BCryptGenRandom(nullptr, out.data(), ULONG(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) cryptoFailed("BCryptGenRandom", long(status));
}

}  // namespace vesk::devservice::backend
