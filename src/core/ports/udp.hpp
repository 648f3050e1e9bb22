#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// One UDP socket connected to a single IPv4 peer. Destroying it closes the socket.
class UdpSocket {
 public:
  virtual ~UdpSocket() = default;
  // Sends `datagram` as one datagram and receives the first datagram that comes back (at most
  // `maxReply` bytes of it), both before `deadline`. Nothing on any failure, the deadline
  // included; no further datagram is read.
  virtual std::optional<std::string> exchange(std::string_view datagram, std::size_t maxReply,
                                              std::chrono::steady_clock::time_point deadline) = 0;
};

// IPv4 UDP, for single request-reply exchanges such as a DNS query.
class Udp {
 public:
  virtual ~Udp() = default;
  // Opens a socket restricted to IPv4 and connects it to `address`, "host:port" or
  // "[host]:port", resolving a host name if needed; all within `timeout`. Null on failure, which
  // includes any IPv6 address.
  virtual std::unique_ptr<UdpSocket> connect(const std::string& address,
                                             std::chrono::milliseconds timeout) = 0;
};

}  // namespace vesk
