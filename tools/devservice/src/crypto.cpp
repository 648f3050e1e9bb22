#include "crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <random>

namespace vesk::devservice {
namespace {

constexpr int kPasswordIterations = 10000;

std::string toHex(const unsigned char* data, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0x0f];
  }
  return out;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return toHex(digest.data(), length);
}

std::string randomHex(std::size_t n) {
  // A fresh device per call: one shared instance is not safe across threads, and each draw
  // comes straight from the kernel rather than from a predictable generator.
  std::random_device device;
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; i += 4) {
    const std::uint32_t word = device();
    for (std::size_t k = 0; k < 4 && i + k < n; ++k) bytes[i + k] = char((word >> (8 * k)) & 0xff);
  }
  return toHex(reinterpret_cast<const unsigned char*>(bytes.data()), n);
}

std::string randomCode() {
  std::random_device device;
  std::uniform_int_distribution<int> digits(0, 999999);
  std::string code = std::to_string(digits(device));
  return std::string(6 - code.size(), '0') + code;
}

std::string passwordHash(std::string_view password, std::string_view saltHex) {
  std::array<unsigned char, 32> key{};
  PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                    reinterpret_cast<const unsigned char*>(saltHex.data()), int(saltHex.size()),
                    kPasswordIterations, EVP_sha256(), int(key.size()), key.data());
  return toHex(key.data(), key.size());
}

bool equalConstantTime(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vesk::devservice
