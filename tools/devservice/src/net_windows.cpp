// Sockets of Windows (Winsock 2).
#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2.h
#include <windows.h>

#include <algorithm>

#include "net.hpp"

namespace vesk::devservice {
namespace {

// kNoSocket and INVALID_SOCKET are both all ones, so an empty Socket passes as an invalid handle
// and the call fails.
SOCKET handle(const Socket& s) {
  return SOCKET(s.get());
}

sockaddr_in ipv4(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

// Sockets are not inherited by programs the process starts, as with SOCK_CLOEXEC elsewhere.
Socket newSocket(int family, int type, int protocol) {
  const SOCKET s = ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? Socket() : Socket(NativeSocket(s));
}

// No other program may bind the same port while the stand-in has it (Windows lets a socket
// with SO_REUSEADDR take over a bound port otherwise).
void exclusive(const Socket& s) {
  // Has to be set between creating the socket and binding it; after bind it no longer takes
  // effect.
  const BOOL yes = TRUE;
  ::setsockopt(handle(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

// Builds the system's message for a code and always appends the number. For code 5 on an English
// system, "Access is denied." with its line break becomes "Access is denied (error 5)". A code
// without a message leaves just the number part.
std::string errorText(int code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer to its own buffer in text, hence the cast
  // and the LocalFree below. IGNORE_INSERTS is needed because no arguments are passed for
  // placeholders such as %1.
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, DWORD(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n && text ? std::string(text, n) : std::string();
  if (text) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
    out.pop_back();
  }
  return out + " (error " + std::to_string(code) + ")";
}

}  // namespace

void closeNativeSocket(NativeSocket s) {
  ::closesocket(SOCKET(s));
}

std::string startNetworking() {
  // Once for the process; the library stays ready until the process ends.
  static const std::string error = [] {
    WSADATA data{};
    // WSAStartup returns its error code directly; WSAGetLastError can't be used before the library
    // is ready. The static initialiser runs once even when several threads arrive together, and a
    // failure is kept for all later calls.
    const int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
    return rc == 0 ? std::string() : "WSAStartup: " + errorText(rc);
  }();
  return error;
}

std::string lastNetError() {
  return errorText(::WSAGetLastError());
}

// Readies Winsock itself, so callers such as Waker need no earlier startNetworking(). accessDenied
// is written only when creating or binding the socket fails, so a caller sets it to false
// beforehand.
Socket bindUdp(std::uint32_t address, std::uint16_t port, std::string& error, bool& accessDenied) {
  if (std::string failed = startNetworking(); !failed.empty()) {
    error = failed;
    return {};
  }
  Socket s = newSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s) exclusive(s);
  const sockaddr_in local = ipv4(address, port);
  if (!s || ::bind(handle(s), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    // Read once, before errorText and the closing of s make further system calls that could
    // replace the thread's last error. The text and the flag thus describe the same failure.
    const int code = ::WSAGetLastError();
    error = errorText(code);
    accessDenied = code == WSAEACCES;
    return {};
  }
  return s;
}

const char* accessDeniedHint() {
  // Windows needs no rights for low ports; it refuses ports another program holds exclusively
  // and ranges the system keeps for itself.
  return " (another program holds the port exclusively, or the system reserves it: see netsh "
         "interface ipv4 show excludedportrange protocol=udp)";
}

std::uint16_t localPort(const Socket& s) {
  // Holds either address family, since a listening socket may be IPv4 or IPv6.
  sockaddr_storage local{};
  int length = sizeof local;
  if (::getsockname(handle(s), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  if (local.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
  }
  return 0;
}

// A datagram longer than the buffer makes recvfrom fail with WSAEMSGSIZE, so it yields -1 here,
// whereas the POSIX version returns the part that fits. A result of 0 is an empty datagram.
long receiveFrom(const Socket& s, std::span<std::uint8_t> buffer, UdpPeer& from) {
  sockaddr_in peer{};
  int length = sizeof peer;
  const int n = ::recvfrom(handle(s), reinterpret_cast<char*>(buffer.data()), int(buffer.size()), 0,
                           reinterpret_cast<sockaddr*>(&peer), &length);
  from = {ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)};
  return n == SOCKET_ERROR ? -1 : long(n);
}

// Failures aren't reported; to the caller they look like a datagram lost on the way.
void sendTo(const Socket& s, std::span<const std::uint8_t> bytes, const UdpPeer& to) {
  const sockaddr_in peer = ipv4(to.address, to.port);
  ::sendto(handle(s), reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), 0,
           reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
}

// Takes the first resolved address that binds and listens. Test the returned Socket rather than
// error, which may keep the text of an address that failed before another succeeded.
Socket listenTcp(const std::string& host, std::uint16_t port, std::string& error) {
  // getaddrinfo is part of Winsock too, so the library has to be ready before the host is
  // resolved.
  if (std::string failed = startNetworking(); !failed.empty()) {
    error = failed;
    return {};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    // On Windows getaddrinfo returns ordinary Winsock error codes, so errorText can describe them.
    error = errorText(rc);
    return {};
  }
  Socket s;
  for (addrinfo* a = found; a; a = a->ai_next) {
    s = newSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (!s) continue;
    exclusive(s);
    if (::bind(handle(s), a->ai_addr, int(a->ai_addrlen)) == 0 && ::listen(handle(s), 64) == 0) {
      break;
    }
    // Fetched before reset(), because closesocket could replace the last error.
    error = lastNetError();
    s.reset();
  }
  ::freeaddrinfo(found);
  return s;
}

Socket acceptTcp(const Socket& listener, std::string& peer) {
  sockaddr_storage from{};
  int length = sizeof from;
  const SOCKET accepted = ::accept(handle(listener), reinterpret_cast<sockaddr*>(&from), &length);
  if (accepted == INVALID_SOCKET) return {};
  // Owns the handle from here on, so it is closed however the caller drops the connection. A peer
  // whose address can't be formatted is still accepted, with peer left as it was.
  Socket s(NativeSocket{accepted});
  // An accepted socket takes the listener's attributes; inheritance is turned off again to be
  // sure.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
  char text[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&from), length, text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) == 0) {
    peer = text;
  }
  return s;
}

long receiveSome(const Socket& s, char* data, std::size_t size) {
  // Winsock takes the length as an int, so a request is capped at 1 << 30 bytes. A larger buffer
  // is merely filled less, which callers must expect from any stream read.
  const int n = ::recv(handle(s), data, int(std::min<std::size_t>(size, 1 << 30)), 0);
  return n == SOCKET_ERROR ? -1 : long(n);
}

bool sendAll(const Socket& s, const char* data, std::size_t size) {
  while (size > 0) {
    // The same cap keeps the length within an int; the loop sends the rest. 3 GiB therefore take
    // at least three calls.
    const int n = ::send(handle(s), data, int(std::min<std::size_t>(size, 1 << 30)), 0);
    if (n == SOCKET_ERROR || n == 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

void shutdownSending(const Socket& s) {
  ::shutdown(handle(s), SD_SEND);
}

// The entries of ready match sockets by index and are all false after a timeout. Unlike the POSIX
// version there is no signal case, so any failure of WSAPoll returns false.
bool waitReadable(std::span<const NativeSocket> sockets, int timeoutMs, std::vector<bool>& ready) {
  std::vector<WSAPOLLFD> fds;
  for (const NativeSocket s : sockets) fds.push_back({SOCKET(s), POLLRDNORM, 0});
  const int n = ::WSAPoll(fds.data(), ULONG(fds.size()), timeoutMs);
  ready.assign(sockets.size(), false);
  if (n == SOCKET_ERROR) return false;
  // Hang-ups and errors also set revents, so a broken connection counts as readable and the next
  // read reveals its state.
  for (std::size_t i = 0; i < fds.size(); ++i) ready[i] = fds[i].revents != 0;
  return true;
}

}  // namespace vesk::devservice
