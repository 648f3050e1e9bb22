#include "peer_view.hpp"

#include "address.hpp"

namespace vesk::devservice {

std::string PeerView::seen(const std::string& realPeer) const {
  std::string plain = plainPeerAddress(realPeer);
  std::lock_guard lock(mu_);
  if (!address_.empty() && isLoopback(plain)) return address_;
  return plain;
}

IpVerdict PeerView::judge(const std::string& address) const {
  switch (classify(address)) {
    case AddressClass::loopback:
      return IpVerdict::allowed;
    case AddressClass::notPublic:
      return IpVerdict::notPublic;
    case AddressClass::publicAddress:
      break;
  }
  // The stand-in has no map of countries: a public address counts as at home unless it is the
  // pretended one marked foreign.
  std::lock_guard lock(mu_);
  return foreign_ && address == address_ ? IpVerdict::foreign : IpVerdict::allowed;
}

void PeerView::pretend(std::string address, bool foreign) {
  std::lock_guard lock(mu_);
  address_ = std::move(address);
  foreign_ = foreign && !address_.empty();
}

}  // namespace vesk::devservice
