#include "crypto.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crypto_backend.hpp"

namespace vesk::devservice {
namespace {

constexpr unsigned kPasswordIterations = 10000;

std::string toHex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace

namespace backend {
void cryptoFailed(const char* what, long code) {
  std::fprintf(stderr, "vesk-devservice: %s failed (%ld)\n", what, code);
  std::abort();
}
}  // namespace backend

std::string sha256Hex(std::string_view bytes) {
  return toHex(backend::sha256(bytes));
}

std::string randomHex(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  backend::randomBytes(bytes);
  return toHex(bytes);
}

std::string randomCode() {
  // Rejection keeps every code equally likely: 4294000000 is the largest multiple of a million
  // that a 32-bit draw reaches.
  constexpr std::uint32_t kLimit = 4294000000u;
  std::uint32_t value = 0;
  do {
    std::array<std::uint8_t, 4> bytes{};
    backend::randomBytes(bytes);
    value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
            std::uint32_t(bytes[3]) << 24;
  } while (value >= kLimit);
  std::string code = std::to_string(value % 1000000);
  return std::string(6 - code.size(), '0') + code;
}

std::string passwordHash(std::string_view password, std::string_view saltHex) {
  return toHex(backend::pbkdf2HmacSha256(password, saltHex, kPasswordIterations));
}

bool equalConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Every byte is looked at, whatever the first difference.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace vesk::devservice
