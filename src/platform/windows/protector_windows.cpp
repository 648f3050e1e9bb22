#include <windows.h>
// After windows.h, which it needs.
#include <dpapi.h>

#include <memory>

#include "platform/windows/protector_windows.hpp"

namespace vesk {
namespace {

struct LocalRelease {
  void operator()(BYTE* p) const { LocalFree(p); }
};

// Runs one DPAPI call on `in`; the system's output buffer is released on every path.
template <typename Call>
std::optional<std::string> transform(const std::string& in, Call call) {
  DATA_BLOB input{static_cast<DWORD>(in.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(in.data()))};
  DATA_BLOB output{};
  const BOOL ok = call(&input, &output);
  const std::unique_ptr<BYTE, LocalRelease> owned(output.pbData);
  if (!ok) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(output.pbData), output.cbData);
}

}  // namespace

std::optional<std::string> WindowsProtector::protect(const std::string& plain) {
  return transform(plain, [](DATA_BLOB* in, DATA_BLOB* out) {
    return CryptProtectData(in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out);
  });
}

std::optional<std::string> WindowsProtector::unprotect(const std::string& blob) {
  return transform(blob, [](DATA_BLOB* in, DATA_BLOB* out) {
    return CryptUnprotectData(in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              out);
  });
}

}  // namespace vesk
