// What the user types on the account screens: the code normaliser, the e-mail pattern and the
// UTF-8 helpers they rest on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/account/account_input.hpp"
#include "core/text/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view typed(reinterpret_cast<const char*>(data), size);
  for (char c : vesk::codeDigits(typed)) {
    if (c < '0' || c > '9') __builtin_trap();
  }
  vesk::matchesEmailPattern(typed);
  const std::string valid = vesk::toValidUtf8(typed);
  if (vesk::toValidUtf8(valid) != valid) __builtin_trap();
  if (vesk::runeCount(valid) != vesk::runeCount(typed)) __builtin_trap();
  vesk::toLowerUnicode(typed);
  vesk::trimSpace(typed);
  return 0;
}
