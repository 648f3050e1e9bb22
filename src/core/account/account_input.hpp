#pragma once

#include <string>
#include <string_view>

namespace vesk {

// The checks of what the user types on the account screens.

// `emailPattern`, ^[^@\s]+@[^@\s]+\.[^@\s]+$ over the whole address, where \s is exactly tab,
// line feed, form feed, carriage return and space; every other byte, Persian letters and
// broken UTF-8 included, is an ordinary character.
bool matchesEmailPattern(std::string_view address);

// The digits of a typed code in ASCII: "0"-"9", Persian (U+06F0-U+06F9) and Arabic-Indic
// (U+0660-U+0669) digits are kept, everything else is dropped.
std::string codeDigits(std::string_view typed);

}  // namespace vesk
