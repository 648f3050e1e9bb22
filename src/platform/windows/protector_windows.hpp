#pragma once

#include <optional>
#include <string>

#include "core/ports/protector.hpp"

namespace vesk {

// DPAPI in the user's scope: never a dialog, no description, entropy or prompt.
class WindowsProtector final : public Protector {
 public:
  std::optional<std::string> protect(const std::string& plain) override;
  std::optional<std::string> unprotect(const std::string& blob) override;
};

}  // namespace vesk
