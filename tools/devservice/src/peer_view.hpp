// How the service sees a caller's address. Everything on one machine comes from loopback, so
// tests may make loopback callers appear to come from another address (private, or public at
// home or abroad) to reach the refusals of IP registration.
#pragma once

#include "accounts.hpp"

#include <mutex>
#include <string>

namespace vesk::devservice {

class PeerView {
 public:
  std::string seen(const std::string& realPeer) const;
  IpVerdict judge(const std::string& address) const;
  // An empty address ends the pretence. `foreign` marks the pretended public address as outside
  // the service's country.
  void pretend(std::string address, bool foreign);

 private:
  mutable std::mutex mu_;
  std::string address_;
  bool foreign_ = false;
};

}  // namespace vesk::devservice
