#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dns/adapter.hpp"
#include "core/ports/network.hpp"

namespace vesk {

// One scan's answer: the adapters that carry IPv4 internet traffic and the friendly names of
// the VPNs that are up with a gateway, both in the system's order. On error both are empty.
struct AdapterScan {
  std::vector<Adapter> usable;
  std::vector<std::string> vpnNames;
  std::optional<std::string> error;
};

// True when the VPN recogniser occurs anywhere in `text`: case-insensitive, with a word
// boundary around "vpn" where only ASCII letters, digits and "_" are word characters.
bool matchesVPN(std::string_view text);

// Sorts a raw list: up, not loopback, with a gateway; tunnels, PPP links and adapters whose
// description or friendly name matches the recogniser are VPNs, the others usable.
AdapterScan classifyAdapters(const std::vector<RawAdapter>& list);

// Scans the system's adapters. No state is kept between calls.
AdapterScan adapters(Network& net);

// The buffer protocol of the Windows adapter list: a fresh buffer of 16384 bytes, then of the
// size the system asked for, at most three calls. `call` fills the buffer and returns 0, or 111
// (buffer overflow) with the needed size written back, or another error code.
struct AdapterBuffer {
  std::vector<std::byte> bytes;  // aligned for any type, as operator new returns it
  std::uint32_t code = 0;        // 0, or the error of the last call
};
inline constexpr std::uint32_t kBufferOverflow = 111;
AdapterBuffer fetchAdapterBuffer(
    const std::function<std::uint32_t(std::byte* buffer, std::uint32_t& size)>& call);

}  // namespace vesk
