#pragma once

#include "core/ports/udp.hpp"

namespace vesk {

// IPv4 UDP over POSIX sockets.
class LinuxUdp : public Udp {
 public:
  std::unique_ptr<UdpSocket> connect(const std::string& address,
                                     std::chrono::milliseconds timeout) override;
};

}  // namespace vesk
