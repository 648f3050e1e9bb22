// The journal reader: another process, or a crash, may have left any bytes in the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/dns/netdns_journal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto list = vesk::decodeApplied(text);
  if (!list) return 0;
  // What was read is written back unchanged: the restore must see the same servers.
  const auto again = vesk::decodeApplied(vesk::encodeApplied(*list));
  if (!again || *again != *list) __builtin_trap();
  return 0;
}
