// The settings reader: the file is the user's and may hold anything.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/app/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const vesk::Settings s = vesk::decodeSettings(text);
  // A record that was read is written and read back as the same record.
  if (vesk::decodeSettings(vesk::encodeSettings(s)) != s) __builtin_trap();
  return 0;
}
