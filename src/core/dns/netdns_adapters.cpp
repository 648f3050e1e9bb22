#include "core/dns/netdns_adapters.hpp"

#include <array>
#include <string_view>

namespace vesk {
namespace {

constexpr std::uint32_t kOperStatusUp = 1;
constexpr std::uint32_t kTypePPP = 23;
constexpr std::uint32_t kTypeLoopback = 24;
constexpr std::uint32_t kTypeTunnel = 131;

// The recogniser, case-insensitive and unanchored:
//   (?i)wintun|wireguard|tap-windows|openvpn|\bvpn\b|tunnel|sing-?box|v2ray|clash|outline|
//   cisco anyconnect|fortinet|zerotier|tailscale
// matched by hand rather than by std::regex (a regex engine costs the Windows program tens of
// kilobytes for this one pattern). Case folding is that of Unicode's simple folding, under which
// "s" also matches the long s (U+017F, bytes C5 BF); no other letter here has a non-ASCII fold.
// \b is an ASCII word boundary: only ASCII letters, digits and "_" are word characters.
constexpr std::array<std::string_view, 14> kVpnWords = {
    "wintun", "wireguard", "tap-windows", "openvpn",          "tunnel",   "sing-box", "singbox",
    "v2ray",  "clash",     "outline",     "cisco anyconnect", "fortinet", "zerotier", "tailscale"};

char foldASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of `text` from `at` that spells `word` (lower case), or 0.
std::size_t spells(std::string_view text, std::size_t at, std::string_view word) {
  std::size_t i = at;
  for (char w : word) {
    if (i < text.size() && foldASCII(text[i]) == w) {
      ++i;
    } else if (w == 's' && text.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else {
      return 0;
    }
  }
  return i - at;
}

}  // namespace

bool matchesVPN(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (std::string_view word : kVpnWords) {
      if (spells(text, at, word) != 0) return true;
    }
    if (const std::size_t n = spells(text, at, "vpn"); n != 0) {
      const bool before = at == 0 || !isWordByte(text[at - 1]);
      const bool after = at + n == text.size() || !isWordByte(text[at + n]);
      if (before && after) return true;
    }
  }
  return false;
}

AdapterScan classifyAdapters(const std::vector<RawAdapter>& list) {
  AdapterScan scan;
  for (const auto& a : list) {
    if (a.OperStatus != kOperStatusUp || a.IfType == kTypeLoopback) continue;
    const bool vpn = a.IfType == kTypeTunnel || a.IfType == kTypePPP || matchesVPN(a.Description) ||
                     matchesVPN(a.FriendlyName);
    // Without an IPv4 gateway an adapter carries no internet traffic, VPN or not.
    if (!a.HasGateway) continue;
    if (vpn) {
      scan.vpnNames.push_back(a.FriendlyName);
    } else {
      scan.usable.push_back({a.IfIndex, a.AdapterName, a.FriendlyName, a.Description, ""});
    }
  }
  return scan;
}

AdapterScan adapters(Network& net) {
  RawAdapterList raw = net.rawAdapters();
  if (raw.error) return {{}, {}, raw.error};
  return classifyAdapters(raw.adapters);
}

AdapterBuffer fetchAdapterBuffer(
    const std::function<std::uint32_t(std::byte* buffer, std::uint32_t& size)>& call) {
  AdapterBuffer out;
  std::uint32_t size = 16384;
  for (int attempt = 0; attempt < 3; ++attempt) {
    out.bytes.assign(size, std::byte{0});
    out.code = call(out.bytes.data(), size);
    if (out.code != kBufferOverflow) break;
  }
  if (out.code != 0) out.bytes.clear();
  return out;
}

}  // namespace vesk
