// The server-list pattern: only strings that pass it enter a command line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dns/netdns_commands.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  if (!vesk::isServerList(s)) return 0;
  for (const std::string& item : vesk::splitServerList(s)) {
    if (item.empty() || item.find_first_not_of("0123456789.") != std::string::npos) {
      __builtin_trap();
    }
  }
  const std::string list = vesk::psList(s);
  if (list.find_first_not_of("0123456789.,'@() ") != std::string::npos) __builtin_trap();
  return 0;
}
