/*
 * Plays the far end of a UDP exchange. One thread takes a datagram, records it and then sends
 * whatever the answer function returns, so a slow answer holds back later datagrams and the
 * destructor's join. The test's thread may call queries() meanwhile and gets a copy.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vesk::test {

// A UDP server on 127.0.0.1 at a free port. Every datagram it receives goes to `answer`, and
// the datagrams that returns are sent back in order (none: silence). Delays are the answer's.
class UdpResponder {
 public:
  using Answer = std::function<std::vector<std::string>(const std::string& query)>;

  explicit UdpResponder(Answer answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the system choose one; getsockname then fills in the real
    // number.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("UDP responder: no socket");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~UdpResponder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  UdpResponder(const UdpResponder&) = delete;
  UdpResponder& operator=(const UdpResponder&) = delete;

  std::uint16_t port() const { return port_; }

  std::vector<std::string> queries() const {
    std::lock_guard lock(mu_);
    return queries_;
  }

 private:
  void serve() {
    pollfd p{fd_, POLLIN, 0};
    while (!stop_) {
      // The 10 ms limit lets the loop notice stop_ when nothing arrives.
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n =
          ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      const std::string query(buf, static_cast<std::size_t>(n));
      {
        // Recorded before the reply, so a client that has its answer finds its query here. The
        // lock ends before the answer runs, which may therefore call queries() itself.
        std::lock_guard lock(mu_);
        queries_.push_back(query);
      }
      for (const auto& reply : answer_(query)) {
        ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    }
  }

  Answer answer_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> queries_;
  std::thread thread_;
};

}  // namespace vesk::test
