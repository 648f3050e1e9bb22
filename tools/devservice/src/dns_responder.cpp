#include "dns_responder.hpp"

#include "address.hpp"
#include "dns_wire.hpp"
#include "log.hpp"

#include <algorithm>
#include <chrono>

namespace vesk::devservice {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Delayed {
  SteadyClock::time_point due;
  UdpPeer to;
  std::vector<std::uint8_t> bytes;
};

std::string dotted(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xff) + "." +
         std::to_string((a >> 8) & 0xff) + "." + std::to_string(a & 0xff);
}

std::string describe(const std::optional<DnsQuestion>& q) {
  if (!q) return "malformed query";
  return "id=" + std::to_string(q->id) + " type=" + std::to_string(q->type) + " " +
         (q->name.empty() ? "." : q->name);
}

}  // namespace

DnsResponder::DnsResponder(const std::vector<std::string>& addresses, std::uint16_t port,
                           DnsControl& control, Gate gate)
    : control_(control), gate_(std::move(gate)) {
  if (std::string failed = startNetworking(); !failed.empty()) {
    failures_.push_back(std::move(failed));
    return;
  }
  if (!wake_.valid()) {
    failures_.push_back("cannot make the socket that stops the DNS servers: " + lastNetError());
    return;
  }
  for (const std::string& address : addresses) {
    const auto v4 = parseIPv4(address);
    if (!v4) {
      failures_.push_back(address + ": not an IPv4 address");
      continue;
    }
    std::string error;
    bool accessDenied = false;
    Socket socket = bindUdp(*v4, port, error, accessDenied);
    if (!socket) {
      std::string failure = address + ":" + std::to_string(port) + ": " + error;
      if (accessDenied) failure += accessDeniedHint();
      failures_.push_back(std::move(failure));
      continue;
    }
    endpoints_.push_back({address, localPort(socket)});
    sockets_.push_back(std::move(socket));
  }
  for (std::size_t i = 0; i < sockets_.size(); ++i) {
    const std::uint32_t address = *parseIPv4(endpoints_[i].address);
    threads_.emplace_back(&DnsResponder::serve, this, std::cref(sockets_[i]), address,
                          endpoints_[i].address + ":" + std::to_string(endpoints_[i].port));
  }
}

DnsResponder::~DnsResponder() {
  wake_.wake();
  for (std::thread& t : threads_) t.join();
}

void DnsResponder::serve(const Socket& socket, std::uint32_t address, std::string name) {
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
    const NativeSocket waitFor[2] = {socket.get(), wake_.handle()};
    std::vector<bool> ready;
    if (!waitReadable(waitFor, timeout, ready) || ready[1]) return;

    const auto now = SteadyClock::now();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->due > now) {
        ++it;
        continue;
      }
      sendTo(socket, it->bytes, it->to);
      it = pending.erase(it);
    }
    if (!ready[0]) continue;

    UdpPeer from;
    const long n = receiveFrom(socket, buffer, from);
    if (n < 0) continue;
    const std::string source = dotted(from.address);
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
    sendTo(socket, *reply, from);
    logLine("DNS", what + ": answered");
  }
}

}  // namespace vesk::devservice
