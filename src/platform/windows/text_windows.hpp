#pragma once

#include <string>
#include <string_view>

namespace vesk {

// UTF-8 <-> UTF-16 for the wide Win32 API. Invalid input becomes U+FFFD rather than failing.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace vesk
