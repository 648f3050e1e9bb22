#pragma once

#include <cstdint>
#include <string>

namespace vesk {

// One network adapter whose DNS the client manages. The journal stores these members under the
// names "index", "guid", "name", "desc" and "previous", in this order.
struct Adapter {
  std::uint32_t Index = 0;  // interface index; the DNS commands address the adapter by it
  std::string GUID;         // stable identity across scans (AdapterName on Windows)
  std::string Name;         // friendly name, shown to the user
  std::string Desc;         // description
  std::string Previous;     // static servers before the client changed them; empty: automatic

  bool operator==(const Adapter&) const = default;
};

}  // namespace vesk
