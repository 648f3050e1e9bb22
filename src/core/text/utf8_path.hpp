#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk {

// Paths are UTF-8 throughout the program; std::filesystem reads and writes a plain string in the
// system's narrow code page on Windows, so the conversion is spelled out.
inline std::filesystem::path pathFromUtf8(std::string_view s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

inline std::string pathToUtf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace vesk
