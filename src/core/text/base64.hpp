#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// Standard base64: the alphabet with "+" and "/", padded with "=".
std::string base64Encode(std::string_view bytes);

// Strict decoding: only the alphabet, the length a multiple of four, "=" only as the last one
// or two characters. Anything else (white space included) is not base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace vesk
