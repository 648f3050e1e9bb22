// Sockets of POSIX systems.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net.hpp"

namespace vesk::devservice {
namespace {

// An empty Socket holds all ones, which becomes -1 here, so a call on it fails with EBADF instead
// of touching a real descriptor.
int fd(const Socket& s) {
  return int(s.get());
}

// Takes host order and converts to network order here, so callers must not call htons or htonl
// themselves.
sockaddr_in ipv4(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

// Turns the negative result of a failed socket() or accept4() into an empty Socket, so callers
// test it with !s. A valid descriptor is owned from here on and closed by the Socket's destructor.
Socket adopt(int descriptor) {
  return descriptor < 0 ? Socket() : Socket(NativeSocket(descriptor));
}

}  // namespace

void closeNativeSocket(NativeSocket s) {
  ::close(int(s));
}

// POSIX needs no setup; the empty text means success.
std::string startNetworking() {
  return "";
}

std::string lastNetError() {
  return std::strerror(errno);
}

// On failure the result is empty and a socket that was created but not bound is closed on return.
// error and accessDenied are written only then, so a caller sets accessDenied to false beforehand.
Socket bindUdp(std::uint32_t address, std::uint16_t port, std::string& error, bool& accessDenied) {
  Socket s = adopt(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const sockaddr_in local = ipv4(address, port);
  if (!s || ::bind(fd(s), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    error = lastNetError();
    accessDenied = errno == EACCES;
    return {};
  }
  return s;
}

const char* accessDeniedHint() {
  return " (ports below 1024 need root or CAP_NET_BIND_SERVICE, for example: sudo setcap "
         "cap_net_bind_service=+ep vesk-devservice)";
}

std::uint16_t localPort(const Socket& s) {
  // Large enough for either address family, because listenTcp may have opened an IPv4 or an IPv6
  // socket.
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd(s), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  if (local.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
  }
  return 0;
}

// A datagram longer than the buffer is cut to fit and the rest is lost. A result of 0 is a valid
// empty datagram, not an end of stream. On failure from becomes address 0, port 0.
long receiveFrom(const Socket& s, std::span<std::uint8_t> buffer, UdpPeer& from) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const ssize_t n = ::recvfrom(fd(s), buffer.data(), buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&peer), &length);
  from = {ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)};
  return long(n);
}

// The result of sendto is dropped: as with any UDP loss, the caller isn't told that a datagram
// didn't leave.
void sendTo(const Socket& s, std::span<const std::uint8_t> bytes, const UdpPeer& to) {
  const sockaddr_in peer = ipv4(to.address, to.port);
  ::sendto(fd(s), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
           sizeof peer);
}

// Tries each address the host resolves to, IPv4 or IPv6, and keeps the first that both binds and
// listens. Judge success by the returned Socket: error may still hold the text of an earlier
// address that failed.
Socket listenTcp(const std::string& host, std::uint16_t port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    error = ::gai_strerror(rc);
    return {};
  }
  Socket s;
  for (addrinfo* a = found; a; a = a->ai_next) {
    s = adopt(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!s) continue;
    // Lets a restarted server bind its port while old connections still linger in TIME_WAIT; it
    // has to be set before bind.
    const int yes = 1;
    ::setsockopt(fd(s), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd(s), a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd(s), 64) == 0) break;
    error = lastNetError();
    // Empties s, so that when the last address fails too, the loop ends with an empty Socket to
    // return.
    s.reset();
  }
  ::freeaddrinfo(found);
  return s;
}

Socket acceptTcp(const Socket& listener, std::string& peer) {
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  Socket s =
      adopt(::accept4(fd(listener), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC));
  char text[NI_MAXHOST] = {};
  // NI_NUMERICHOST formats the address without a reverse DNS lookup, which could stall the
  // accepting thread. If it fails, peer keeps its former value.
  if (s && ::getnameinfo(reinterpret_cast<sockaddr*>(&from), length, text, sizeof text, nullptr, 0,
                         NI_NUMERICHOST) == 0) {
    peer = text;
  }
  return s;
}

long receiveSome(const Socket& s, char* data, std::size_t size) {
  while (true) {
    const ssize_t n = ::recv(fd(s), data, size, 0);
    // A signal that interrupts the call is no failure of the connection, so the read starts again.
    if (n < 0 && errno == EINTR) continue;
    return long(n);
  }
}

bool sendAll(const Socket& s, const char* data, std::size_t size) {
  while (size > 0) {
    // A peer that went away must not end the process with SIGPIPE.
    const ssize_t n = ::send(fd(s), data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // send may take only a part: of 10 bytes it accepts 6, data moves on by 6 and the remaining 4
    // go in the next round.
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

void shutdownSending(const Socket& s) {
  ::shutdown(fd(s), SHUT_WR);
}

bool waitReadable(std::span<const NativeSocket> sockets, int timeoutMs, std::vector<bool>& ready) {
  std::vector<pollfd> fds;
  for (const NativeSocket s : sockets) fds.push_back({int(s), POLLIN, 0});
  const int n = ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
  ready.assign(sockets.size(), false);
  // A signal ends the wait early but counts as success with nothing ready, so callers see it like
  // a timeout and have to wait again.
  if (n < 0) return errno == EINTR;
  // Any event counts, also POLLHUP and POLLERR, which poll reports unasked; the read that follows
  // then returns the end or the error.
  for (std::size_t i = 0; i < fds.size(); ++i) ready[i] = fds[i].revents != 0;
  return true;
}

}  // namespace vesk::devservice
