// The stand-in's DNS servers: one UDP socket and one thread per configured address. A query is
// answered only when its source address passes the gate (registered to an active account), and
// the answer can be delayed or withheld through DnsControl.
#pragma once

#include "net.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vesk::devservice {

struct DnsControl {
  std::atomic<bool> silent{false};
  std::atomic<int> delayMs{0};
};

class DnsResponder {
 public:
  using Gate = std::function<bool(const std::string& sourceIp)>;
  struct Endpoint {
    std::string address;
    std::uint16_t port = 0;
  };

  // Binds every address at the port (0 picks a free port per address) and starts answering.
  // Addresses that cannot be bound are reported by failures() and skipped.
  DnsResponder(const std::vector<std::string>& addresses, std::uint16_t port, DnsControl& control,
               Gate gate);
  ~DnsResponder();
  DnsResponder(const DnsResponder&) = delete;
  DnsResponder& operator=(const DnsResponder&) = delete;

  const std::vector<Endpoint>& endpoints() const { return endpoints_; }
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  void serve(const Socket& socket, std::uint32_t address, std::string name);

  DnsControl& control_;
  Gate gate_;
  Waker wake_;
  std::vector<Socket> sockets_;
  std::vector<Endpoint> endpoints_;
  std::vector<std::string> failures_;
  std::vector<std::thread> threads_;
};

}  // namespace vesk::devservice
