// The few socket operations the stand-in needs, the same on every system: UDP for the DNS
// servers, TCP for the HTTP server and a waker that ends a wait from another thread. Addresses
// are IPv4 in host order; errors are returned as text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vesk::devservice {

// A socket handle of the system (a SOCKET on Windows, a descriptor elsewhere).
using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket kNoSocket = ~NativeSocket(0);

void closeNativeSocket(NativeSocket s);

class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket s) : s_(s) {}
  Socket(Socket&& other) noexcept : s_(std::exchange(other.s_, kNoSocket)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      s_ = std::exchange(other.s_, kNoSocket);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { reset(); }

  NativeSocket get() const { return s_; }
  explicit operator bool() const { return s_ != kNoSocket; }
  void reset() {
    if (s_ != kNoSocket) closeNativeSocket(s_);
    s_ = kNoSocket;
  }

 private:
  NativeSocket s_ = kNoSocket;
};

// Readies the socket library for the process (Windows needs it once); the error text when it
// cannot be used. Safe to call from any thread, any number of times.
std::string startNetworking();

struct UdpPeer {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
};

// A UDP socket bound to address:port (0: a free port). On failure `error` tells why and
// `accessDenied` says whether the port needs privileges.
Socket bindUdp(std::uint32_t address, std::uint16_t port, std::string& error, bool& accessDenied);
// What to add to the error of a bind refused for want of rights.
const char* accessDeniedHint();
// The bound port of a socket (UDP or TCP), 0 when unknown.
std::uint16_t localPort(const Socket& s);
// One datagram into `buffer`; its length, or -1.
long receiveFrom(const Socket& s, std::span<std::uint8_t> buffer, UdpPeer& from);
void sendTo(const Socket& s, std::span<const std::uint8_t> bytes, const UdpPeer& to);

// A listening TCP socket on host:port (host by name or number; port 0: a free one).
Socket listenTcp(const std::string& host, std::uint16_t port, std::string& error);
// The next connection and its peer's address as text ("127.0.0.1", "::1").
Socket acceptTcp(const Socket& listener, std::string& peer);
// Bytes read (0 at the end of the stream) or -1.
long receiveSome(const Socket& s, char* data, std::size_t size);
// Writes everything; false when the connection failed.
bool sendAll(const Socket& s, const char* data, std::size_t size);

// Ends the sending side: the peer reads the end of the stream after what was sent.
void shutdownSending(const Socket& s);

// Waits until one of the sockets can be read or timeoutMs passed (-1: no limit); ready[i] tells
// which. False on an error of the wait itself.
bool waitReadable(std::span<const NativeSocket> sockets, int timeoutMs, std::vector<bool>& ready);

// The text of the last socket error of this thread.
std::string lastNetError();

// Ends waits from another thread: its socket turns readable once wake() was called and stays so.
class Waker {
 public:
  Waker();
  bool valid() const { return bool(socket_); }
  NativeSocket handle() const { return socket_.get(); }
  void wake();

 private:
  Socket socket_;
  UdpPeer self_;
};

}  // namespace vesk::devservice
