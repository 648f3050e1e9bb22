#include "core/netdns_adapters.hpp"

#include <regex>

namespace vesk {
namespace {

constexpr std::uint32_t kOperStatusUp = 1;
constexpr std::uint32_t kTypePPP = 23;
constexpr std::uint32_t kTypeLoopback = 24;
constexpr std::uint32_t kTypeTunnel = 131;

// The recogniser, written for ECMAScript with the meaning it has in RE2:
//   (?i)wintun|wireguard|tap-windows|openvpn|\bvpn\b|tunnel|sing-?box|v2ray|clash|outline|
//   cisco anyconnect|fortinet|zerotier|tailscale
// ECMAScript's \b follows the locale, so the ASCII boundary is spelled out; RE2 also folds "s"
// with the long s (U+017F, bytes C5 BF), which byte-wise icase matching does not.
const std::regex& vpnPattern() {
  static const std::regex re(
      "wintun|wireguard|tap-windows|openvpn|(?:^|[^0-9A-Za-z_])vpn(?![0-9A-Za-z_])|tunnel|"
      "(?:s|\xC5\xBF)ing-?box|v2ray|cla(?:s|\xC5\xBF)h|outline|ci(?:s|\xC5\xBF)co anyconnect|"
      "fortinet|zerotier|tail(?:s|\xC5\xBF)cale",
      std::regex::ECMAScript | std::regex::icase);
  return re;
}

}  // namespace

bool matchesVPN(std::string_view text) {
  return std::regex_search(text.begin(), text.end(), vpnPattern());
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
