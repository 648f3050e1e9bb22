#include "platform/linux/net/udp_linux.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/text/host_port.hpp"

namespace vesk {

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Whole milliseconds left until `deadline`, rounded up so a wait never ends early; 0 when past.
int millisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

class LinuxUdpSocket : public UdpSocket {
 public:
  explicit LinuxUdpSocket(Fd fd) : fd_(std::move(fd)) {}

  std::optional<std::string> exchange(std::string_view datagram, std::size_t maxReply,
                                      Clock::time_point deadline) override {
    int left = millisLeft(deadline);
    if (left == 0) return std::nullopt;
    // A datagram send hardly ever blocks; when it does, the same deadline holds. A failure to
    // set the limit only leaves the send unbounded, as a plain send is.
    timeval tv{left / 1000, (left % 1000) * 1000};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const ssize_t sent = ::send(fd_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL);
    if (sent < 0 || static_cast<std::size_t>(sent) != datagram.size()) return std::nullopt;

    pollfd p{fd_.get(), POLLIN, 0};
    while (true) {
      left = millisLeft(deadline);
      if (left == 0) return std::nullopt;
      const int ready = ::poll(&p, 1, left);
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) return std::nullopt;
    }
    // Only the first datagram counts; a longer one is cut to the buffer.
    std::string reply(maxReply, '\0');
    const ssize_t got = ::recv(fd_.get(), reply.data(), reply.size(), MSG_DONTWAIT);
    if (got < 0) return std::nullopt;
    reply.resize(static_cast<std::size_t>(got));
    return reply;
  }

 private:
  Fd fd_;
};

// The IPv4 address of `host` within `timeout`. Address literals need no lookup; a name is looked
// up on a helper thread so that a slow resolver cannot keep the caller past its timeout (the
// thread finishes on its own).
std::optional<in_addr> resolveIPv4(const std::string& host, std::chrono::milliseconds timeout) {
  in_addr addr{};
  if (::inet_pton(AF_INET, host.c_str(), &addr) == 1) return addr;
  // Empty, or an IPv6 address: nothing an IPv4 socket can reach.
  if (host.empty() || host.find(':') != std::string::npos) return std::nullopt;

  struct Lookup {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<in_addr> result;
  };
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host] {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_DGRAM;
      addrinfo* list = nullptr;
      std::optional<in_addr> found;
      if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0) {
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

std::unique_ptr<UdpSocket> LinuxUdp::connect(const std::string& address,
                                             std::chrono::milliseconds timeout) {
  const auto target = splitHostPort(address);
  if (!target) return nullptr;
  const auto addr = resolveIPv4(target->host, timeout);
  if (!addr) return nullptr;

  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return nullptr;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(target->port);
  peer.sin_addr = *addr;
  // Connecting a datagram socket only fixes its peer; it does not wait for anything.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    return nullptr;
  }
  return std::make_unique<LinuxUdpSocket>(std::move(fd));
}

}  // namespace vesk
