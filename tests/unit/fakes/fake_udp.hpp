#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/udp.hpp"

namespace vesk::test {

// UDP whose peers are scripted per address. Records every connect and exchange, and whether
// every socket it handed out was closed again.
class FakeUdp : public Udp {
 public:
  // The reply a peer gives to a query; nothing means silence or a failed exchange.
  using Peer = std::function<std::optional<std::string>(const std::string& query)>;

  struct Exchange {
    std::string address;
    std::string query;
    std::size_t maxReply = 0;
    std::chrono::steady_clock::time_point deadline;
  };

  std::map<std::string, Peer> peers;  // by address; an unknown address fails to connect
  std::vector<std::string> connects;
  std::vector<std::chrono::milliseconds> connectTimeouts;
  std::vector<Exchange> exchanges;
  int openSockets = 0;

  std::unique_ptr<UdpSocket> connect(const std::string& address,
                                     std::chrono::milliseconds timeout) override {
    connects.push_back(address);
    connectTimeouts.push_back(timeout);
    auto it = peers.find(address);
    if (it == peers.end()) return nullptr;
    return std::make_unique<Socket>(*this, address, it->second);
  }

 private:
  class Socket : public UdpSocket {
   public:
    Socket(FakeUdp& owner, std::string address, Peer peer)
        : owner_(owner), address_(std::move(address)), peer_(std::move(peer)) {
      ++owner_.openSockets;
    }
    ~Socket() override { --owner_.openSockets; }

    std::optional<std::string> exchange(std::string_view datagram, std::size_t maxReply,
                                        std::chrono::steady_clock::time_point deadline) override {
      owner_.exchanges.push_back({address_, std::string(datagram), maxReply, deadline});
      return peer_(std::string(datagram));
    }

   private:
    FakeUdp& owner_;
    std::string address_;
    Peer peer_;
  };
};

}  // namespace vesk::test
