#pragma once

#include <optional>
#include <string>

namespace vesk {

// Protection of small secrets so that only the same user can read them back (DPAPI on
// Windows). Bytes in, bytes out; the text encoding of the stored form is the core's business.
class Protector {
 public:
  virtual ~Protector() = default;
  virtual std::optional<std::string> protect(const std::string& plain) = 0;
  virtual std::optional<std::string> unprotect(const std::string& blob) = 0;
};

}  // namespace vesk
