// Digests and randomness used by the stand-in: installer digests, password hashing and
// unguessable tokens and codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::devservice {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// n bytes from the operating system's random source, as 2n lower-case hexadecimal digits.
std::string randomHex(std::size_t n);

// A uniformly random six-digit code, leading zeros kept.
std::string randomCode();

// PBKDF2-HMAC-SHA256 of the password with the salt (hex), as hexadecimal.
std::string passwordHash(std::string_view password, std::string_view saltHex);

// Compares two texts in time independent of where they differ.
bool equalConstantTime(std::string_view a, std::string_view b);

}  // namespace vesk::devservice
