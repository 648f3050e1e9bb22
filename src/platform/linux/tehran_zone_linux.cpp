#include <fstream>
#include <iterator>

#include "platform/tehran_zone_bytes.hpp"

namespace vesk {

std::string tehranZoneBytes() {
  std::ifstream in("/usr/share/zoneinfo/Asia/Tehran", std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return bytes;
}

}  // namespace vesk
