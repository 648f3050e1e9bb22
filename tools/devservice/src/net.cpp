#include "net.hpp"

namespace vesk::devservice {

namespace {
constexpr std::uint32_t kLoopback = 0x7f000001;
}

Waker::Waker() {
  std::string error;
  bool denied = false;
  socket_ = bindUdp(kLoopback, 0, error, denied);
  self_ = {kLoopback, localPort(socket_)};
  if (self_.port == 0) socket_.reset();
}

void Waker::wake() {
  // The datagram is never read, so every later wait sees the socket readable too.
  static constexpr std::uint8_t kByte[1] = {1};
  if (socket_) sendTo(socket_, kByte, self_);
}

}  // namespace vesk::devservice
