#include "dns_responder.hpp"

#include "address.hpp"
#include "dns_wire.hpp"
#include "log.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vesk::devservice {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Delayed {
  SteadyClock::time_point due;
  sockaddr_in to{};
  std::vector<std::uint8_t> bytes;
};

std::string describe(const std::optional<DnsQuestion>& q) {
  if (!q) return "malformed query";
  return "id=" + std::to_string(q->id) + " type=" + std::to_string(q->type) + " " +
         (q->name.empty() ? "." : q->name);
}

}  // namespace

DnsResponder::DnsResponder(const std::vector<std::string>& addresses, std::uint16_t port,
                           DnsControl& control, Gate gate)
    : control_(control), gate_(std::move(gate)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_) {
    failures_.push_back(std::string("eventfd: ") + std::strerror(errno));
    return;
  }
  for (const std::string& address : addresses) {
    const auto v4 = parseIPv4(address);
    if (!v4) {
      failures_.push_back(address + ": not an IPv4 address");
      continue;
    }
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(*v4);
    if (!socket || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      std::string failure = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
      if (errno == EACCES) {
        failure +=
            " (ports below 1024 need root or CAP_NET_BIND_SERVICE, for example: sudo setcap "
            "cap_net_bind_service=+ep vesk-devservice)";
      }
      failures_.push_back(std::move(failure));
      continue;
    }
    socklen_t length = sizeof local;
    ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length);
    endpoints_.push_back({address, ntohs(local.sin_port)});
    sockets_.push_back(std::move(socket));
  }
  for (std::size_t i = 0; i < sockets_.size(); ++i) {
    const std::uint32_t address = *parseIPv4(endpoints_[i].address);
    threads_.emplace_back(&DnsResponder::serve, this, sockets_[i].get(), address,
                          endpoints_[i].address + ":" + std::to_string(endpoints_[i].port));
  }
}

DnsResponder::~DnsResponder() {
  if (wake_) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
  }
  for (std::thread& t : threads_) t.join();
}

void DnsResponder::serve(int socket, std::uint32_t address, std::string name) {
  std::vector<Delayed> pending;
  std::vector<std::uint8_t> buffer(4096);
  while (true) {
    int timeout = -1;
    if (!pending.empty()) {
      const auto next = std::min_element(pending.begin(), pending.end(), [](auto& a, auto& b) {
                          return a.due < b.due;
                        })->due;
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - SteadyClock::now());
      timeout = int(std::max<std::int64_t>(0, wait.count()));
    }
    pollfd fds[2] = {{socket, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) return;
    if (fds[1].revents) return;

    const auto now = SteadyClock::now();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->due > now) {
        ++it;
        continue;
      }
      ::sendto(socket, it->bytes.data(), it->bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to);
      it = pending.erase(it);
    }
    if (ready <= 0 || !(fds[0].revents & POLLIN)) continue;

    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(socket, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) continue;
    char sourceText[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, sourceText, sizeof sourceText);
    const std::string source = sourceText;
    const std::span<const std::uint8_t> query(buffer.data(), std::size_t(n));
    const std::string what = source + " -> " + name + " " + describe(readQuestion(query));

    if (!gate_(source)) {
      logLine("DNS", what + ": no reply, address not registered to an active account");
      continue;
    }
    if (control_.silent) {
      logLine("DNS", what + ": no reply, responder set silent");
      continue;
    }
    auto reply = dnsReply(query, address);
    if (!reply) {
      logLine("DNS", what + ": dropped");
      continue;
    }
    const int delay = control_.delayMs;
    if (delay > 0) {
      pending.push_back(
          {SteadyClock::now() + std::chrono::milliseconds(delay), from, std::move(*reply)});
      logLine("DNS", what + ": reply in " + std::to_string(delay) + " ms");
      continue;
    }
    ::sendto(socket, reply->data(), reply->size(), 0, reinterpret_cast<const sockaddr*>(&from),
             sizeof from);
    logLine("DNS", what + ": answered");
  }
}

}  // namespace vesk::devservice
