#include "core/dns/dnsprobe.hpp"

#include <chrono>
#include <random>

#include "build_settings.hpp"

namespace vesk {

std::string probeAddress(std::string_view server, std::uint16_t port) {
  std::string address;
  if (server.find(':') != std::string_view::npos) {
    address.append("[").append(server).append("]");
  } else {
    address.append(server);
  }
  return address + ":" + std::to_string(port);
}

std::string probeQuery(std::uint16_t id, std::string_view name) {
  std::string q;
  q.reserve(name.size() + 18);
  q += static_cast<char>(id >> 8);
  q += static_cast<char>(id & 0xff);
  q += '\x01';  // RD
  q += '\x00';
  q.append("\x00\x01", 2);  // QDCOUNT
  q.append(6, '\0');        // ANCOUNT, NSCOUNT, ARCOUNT
  // One label per dot-separated part, each behind its length byte, then the root label.
  std::size_t begin = 0;
  while (true) {
    const std::size_t dot = name.find('.', begin);
    const std::string_view label =
        name.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
    q += static_cast<char>(label.size());
    q.append(label);
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  q += '\0';
  q.append("\x00\x01\x00\x01", 4);  // QTYPE A, QCLASS IN
  return q;
}

std::uint16_t drawProbeId() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65534)(engine));
}

std::int64_t dnsProbe(Udp& udp, const std::string& server, Millis timeout, std::uint16_t port) {
  using Clock = std::chrono::steady_clock;
  // The socket closes when this returns, on every path.
  const auto socket = udp.connect(probeAddress(server, port), timeout);
  if (!socket) return -1;
  const std::uint16_t id = drawProbeId();
  const std::string query = probeQuery(id, build::probeName);

  const auto start = Clock::now();
  const auto reply = socket->exchange(query, kMaxDnsReply, start + timeout);
  if (!reply || reply->size() < 12) return -1;
  if (static_cast<unsigned char>((*reply)[0]) != (id >> 8) ||
      static_cast<unsigned char>((*reply)[1]) != (id & 0xff)) {
    return -1;
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return elapsed > 0 ? elapsed : 1;
}

std::int64_t probePass(Udp& udp, const std::vector<std::string>& servers, Millis timeout,
                       std::uint16_t port) {
  for (const auto& server : servers) {
    const std::int64_t ms = dnsProbe(udp, server, timeout, port);
    if (ms > 0) return ms;
  }
  return -1;
}

void sleep(const Context& ctx, Millis d) {
  ctx.sleep(d);
}

}  // namespace vesk
