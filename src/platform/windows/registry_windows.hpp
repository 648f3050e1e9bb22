#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace vesk {

// An open registry key, closed with its owner.
class RegKey {
 public:
  RegKey() = default;
  // Opens `path` under `root` for reading; `extraAccess` adds KEY_WOW64_32KEY and the like.
  // Check with valid().
  RegKey(HKEY root, const std::wstring& path, REGSAM extraAccess = 0);
  ~RegKey();
  RegKey(RegKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  bool valid() const { return key_ != nullptr; }
  // A REG_SZ or REG_EXPAND_SZ value (not expanded); nothing when missing or of another type.
  std::optional<std::wstring> string(const wchar_t* name) const;

 private:
  HKEY key_ = nullptr;
};

}  // namespace vesk
