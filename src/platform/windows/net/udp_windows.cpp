#include "platform/windows/win32_windows.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/text/host_port.hpp"
#include "platform/windows/net/udp_windows.hpp"

namespace vesk {

namespace {

using Clock = std::chrono::steady_clock;

// Winsock stays initialised while one of these lives; calls nest.
class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data;
    ok_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUse() {
    if (ok_) ::WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

class Socket {
 public:
  explicit Socket(SOCKET s) : s_(s) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
  }
  Socket(Socket&& other) noexcept : s_(std::exchange(other.s_, INVALID_SOCKET)) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket& operator=(Socket&&) = delete;
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

// Whole milliseconds left until `deadline`, rounded up so a wait never ends early; 0 when past.
long millisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1'000'000'000 ? 1'000'000'000L : static_cast<long>(left);
}

class WinUdpSocket : public UdpSocket {
 public:
  explicit WinUdpSocket(Socket s) : s_(std::move(s)) {}

  std::optional<std::string> exchange(std::string_view datagram, std::size_t maxReply,
                                      Clock::time_point deadline) override {
    long left = millisLeft(deadline);
    if (left == 0) return std::nullopt;
    // A datagram send hardly ever blocks; when it does, the same deadline holds. A failure to
    // set the limit only leaves the send unbounded, as a plain send is.
    const DWORD sendLimit = static_cast<DWORD>(left);
    ::setsockopt(s_.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendLimit),
                 sizeof sendLimit);
    const int sent = ::send(s_.get(), datagram.data(), static_cast<int>(datagram.size()), 0);
    if (sent == SOCKET_ERROR || static_cast<std::size_t>(sent) != datagram.size()) {
      return std::nullopt;
    }

    left = millisLeft(deadline);
    if (left == 0) return std::nullopt;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s_.get(), &readable);
    timeval tv{left / 1000, (left % 1000) * 1000};
    if (::select(0, &readable, nullptr, nullptr, &tv) != 1) return std::nullopt;

    // Only the first datagram counts. Winsock reports a datagram longer than the buffer as an
    // error after filling the buffer; its head is all that matters, as on other systems.
    std::string reply(maxReply, '\0');
    const int got = ::recv(s_.get(), reply.data(), static_cast<int>(reply.size()), 0);
    if (got == SOCKET_ERROR) {
      if (::WSAGetLastError() != WSAEMSGSIZE) return std::nullopt;
      return reply;
    }
    reply.resize(static_cast<std::size_t>(got));
    return reply;
  }

 private:
  Socket s_;
};

// The IPv4 address of `host` within `timeout`. Address literals need no lookup; a name is looked
// up on a helper thread so that a slow resolver cannot keep the caller past its timeout (the
// thread finishes on its own and keeps Winsock initialised until then).
std::optional<IN_ADDR> resolveIPv4(const std::string& host, std::chrono::milliseconds timeout) {
  IN_ADDR addr{};
  if (::inet_pton(AF_INET, host.c_str(), &addr) == 1) return addr;
  // Empty, or an IPv6 address: nothing an IPv4 socket can reach.
  if (host.empty() || host.find(':') != std::string::npos) return std::nullopt;

  struct Lookup {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<IN_ADDR> result;
  };
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host] {
      WinsockUse winsock;
      std::optional<IN_ADDR> found;
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_DGRAM;
      addrinfo* list = nullptr;
      if (winsock.ok() && ::getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0) {
        for (addrinfo* a = list; a; a = a->ai_next) {
          if (a->ai_family == AF_INET) {
            found = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
            break;
          }
        }
        ::freeaddrinfo(list);
      }
      {
        std::lock_guard lock(lookup->m);
        lookup->result = found;
        lookup->done = true;
      }
      lookup->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::unique_lock lock(lookup->m);
  if (!lookup->cv.wait_for(lock, timeout, [&] { return lookup->done; })) return std::nullopt;
  return lookup->result;
}

}  // namespace

WinUdp::WinUdp() {
  WSADATA data;
  started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinUdp::~WinUdp() {
  if (started_) ::WSACleanup();
}

std::unique_ptr<UdpSocket> WinUdp::connect(const std::string& address,
                                           std::chrono::milliseconds timeout) {
  if (!started_) return nullptr;
  const auto target = splitHostPort(address);
  if (!target) return nullptr;
  const auto addr = resolveIPv4(target->host, timeout);
  if (!addr) return nullptr;

  Socket s(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  if (s.get() == INVALID_SOCKET) return nullptr;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = ::htons(target->port);
  peer.sin_addr = *addr;
  // Connecting a datagram socket only fixes its peer; it does not wait for anything.
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == SOCKET_ERROR) {
    return nullptr;
  }
  return std::make_unique<WinUdpSocket>(std::move(s));
}

}  // namespace vesk
