#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/account/api.hpp"
#include "core/app/state.hpp"
#include "core/dns/adapter.hpp"

namespace vesk {

// What a failed IP registration means for the user: the notice, and whether the session is over.
struct RegisterFailure {
  std::string_view notice;
  bool signOut = false;
};
RegisterFailure registerFailure(const ApiFailure& error);

// The notice that refuses a connection for this account, or empty when it may connect. An
// account not fetched yet does not refuse.
std::string_view subscriptionRefusal(const Me* me);

// "یک VPN ... (" + name + "). ..."
std::string vpnRefusal(std::string_view firstVpnName);

// Every adapter's GUID followed by ",", in order: the identity of an adapter set.
std::string adapterSignature(const std::vector<Adapter>& adapters);

// The friendly names, in order.
StringList adapterNames(const std::vector<Adapter>& adapters);

}  // namespace vesk
