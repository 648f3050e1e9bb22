#pragma once

#include <optional>
#include <string>

namespace vesk {

// Protection of small secrets so that only the same user can read them back (DPAPI on
// Windows: user scope, CRYPTPROTECT_UI_FORBIDDEN, every output buffer released with LocalFree).
// Bytes in, bytes out: base64 and the rules for empty input are the core's. Neither call may
// show a dialog or wait for the user, since the core calls them holding its lock; a failure or
// a refused blob (another user's, or garbage) is nullopt.
class Protector {
 public:
  virtual ~Protector() = default;
  virtual std::optional<std::string> protect(const std::string& plain) = 0;
  virtual std::optional<std::string> unprotect(const std::string& blob) = 0;
};

}  // namespace vesk
