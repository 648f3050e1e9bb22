// The primitives from OpenSSL's libcrypto.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "crypto_backend.hpp"

namespace vesk::devservice::backend {

Digest sha256(std::string_view bytes) {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    cryptoFailed("EVP_Digest", 0);
  }
  return digest;
}

Digest pbkdf2HmacSha256(std::string_view password, std::string_view salt, unsigned iterations) {
  Digest key{};
  if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()),
                        int(iterations), EVP_sha256(), int(key.size()), key.data()) != 1) {
    cryptoFailed("PKCS5_PBKDF2_HMAC", 0);
  }
  return key;
}

void randomBytes(std::span<std::uint8_t> out) {
  if (!out.empty() && RAND_bytes(out.data(), int(out.size())) != 1) cryptoFailed("RAND_bytes", 0);
}

}  // namespace vesk::devservice::backend
