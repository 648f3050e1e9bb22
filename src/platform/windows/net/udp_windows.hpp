#pragma once

#include "core/ports/udp.hpp"

namespace vesk {

// IPv4 UDP over Winsock. Holds Winsock initialised for as long as it exists.
class WinUdp : public Udp {
 public:
  WinUdp();
  ~WinUdp() override;
  WinUdp(const WinUdp&) = delete;
  WinUdp& operator=(const WinUdp&) = delete;

  std::unique_ptr<UdpSocket> connect(const std::string& address,
                                     std::chrono::milliseconds timeout) override;

 private:
  bool started_ = false;
};

}  // namespace vesk
