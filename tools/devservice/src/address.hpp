// IPv4 address helpers: parsing, and how the service classifies an address that asks to be
// registered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::devservice {

// Dotted-quad text to a host-order number; nothing for anything else.
std::optional<std::uint32_t> parseIPv4(std::string_view text);

// Strips the IPv4-mapped IPv6 prefix ("::ffff:1.2.3.4" becomes "1.2.3.4").
std::string plainPeerAddress(std::string_view peer);

// 127.0.0.0/8 or ::1, also in IPv4-mapped form.
bool isLoopback(std::string_view peer);

enum class AddressClass {
  loopback,   // allowed, so that a client on the same machine can register
  notPublic,  // private, shared, link-local, reserved, documentation, multicast, IPv6
  publicAddress,
};

AddressClass classify(std::string_view address);

}  // namespace vesk::devservice
