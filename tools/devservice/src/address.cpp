#include "address.hpp"

#include <array>
#include <charconv>

namespace vesk::devservice {

std::optional<std::uint32_t> parseIPv4(std::string_view text) {
  std::uint32_t value = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    if (end - p > 1 && p[0] == '0' && p[1] >= '0' && p[1] <= '9') return std::nullopt;
    unsigned octet = 0;
    auto [next, ec] = std::from_chars(p, end, octet);
    if (ec != std::errc() || octet > 255 || next - p > 3) return std::nullopt;
    value = (value << 8) | octet;
    p = next;
  }
  if (p != end) return std::nullopt;
  return value;
}

std::string plainPeerAddress(std::string_view peer) {
  constexpr std::string_view mapped = "::ffff:";
  if (peer.size() > mapped.size() && peer.substr(0, mapped.size()) == mapped &&
      parseIPv4(peer.substr(mapped.size()))) {
    return std::string(peer.substr(mapped.size()));
  }
  return std::string(peer);
}

bool isLoopback(std::string_view peer) {
  const std::string plain = plainPeerAddress(peer);
  if (plain == "::1") return true;
  const auto v4 = parseIPv4(plain);
  return v4 && (*v4 >> 24) == 127;
}

AddressClass classify(std::string_view address) {
  const auto v4 = parseIPv4(plainPeerAddress(address));
  if (!v4) return AddressClass::notPublic;
  if ((*v4 >> 24) == 127) return AddressClass::loopback;
  struct Net {
    std::uint32_t base;
    int bits;
  };
  static constexpr std::array<Net, 14> special{{
      {0x00000000, 8},   // "this" network
      {0x0a000000, 8},   // private
      {0x64400000, 10},  // shared address space (carrier-grade NAT)
      {0xa9fe0000, 16},  // link-local
      {0xac100000, 12},  // private
      {0xc0000000, 24},  // protocol assignments
      {0xc0000200, 24},  // documentation
      {0xc0586300, 24},  // former 6to4 relay
      {0xc0a80000, 16},  // private
      {0xc6120000, 15},  // benchmarking
      {0xc6336400, 24},  // documentation
      {0xcb007100, 24},  // documentation
      {0xe0000000, 4},   // multicast
      {0xf0000000, 4},   // reserved, broadcast
  }};
  for (const Net& net : special) {
    const std::uint32_t mask = net.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - net.bits);
    if ((*v4 & mask) == net.base) return AddressClass::notPublic;
  }
  return AddressClass::publicAddress;
}

}  // namespace vesk::devservice
