// The primitives behind crypto.hpp, from each system's own library. A failure of one of them
// leaves nothing safe to do (a token or hash would be predictable or wrong): they report it and
// end the process.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vesk::devservice::backend {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::string_view bytes);
Digest pbkdf2HmacSha256(std::string_view password, std::string_view salt, unsigned iterations);
void randomBytes(std::span<std::uint8_t> out);

// Reports a failed primitive on stderr and ends the process.
[[noreturn]] void cryptoFailed(const char* what, long code);

}  // namespace vesk::devservice::backend
