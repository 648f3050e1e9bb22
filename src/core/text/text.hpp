#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

// UTF-8 text helpers with one rule for broken input: a byte that does not start a valid UTF-8
// sequence counts as one character of its own (U+FFFD), as the page's words of "character"
// and the service's reading of text both assume.

struct Rune {
  char32_t cp;        // U+FFFD for a byte that is not valid UTF-8
  std::size_t width;  // bytes consumed: 1 for an invalid byte
};

// Decodes the character at s[i]; i must be below s.size().
Rune decodeRune(std::string_view s, std::size_t i);

// Appends `cp` in UTF-8.
void appendRune(std::string& out, char32_t cp);

// True for characters with the Unicode White_Space property.
bool isWhiteSpace(char32_t cp);

// `s` without leading and trailing White_Space characters.
std::string_view trimSpace(std::string_view s);

// Every character mapped on its own to its simple Unicode lower case; invalid bytes become
// U+FFFD.
std::string toLowerUnicode(std::string_view s);

// Number of characters, an invalid byte counting as one.
std::size_t runeCount(std::string_view s);

// Replaces every invalid byte with U+FFFD; valid text comes back unchanged.
std::string toValidUtf8(std::string_view s);

}  // namespace vesk
