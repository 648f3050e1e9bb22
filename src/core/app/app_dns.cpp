// The DNS settings layer as App reaches it: the one undo path, run at start-up, on every
// disconnect and on every automatic end of a connection.
#include "core/app/app.hpp"
#include "core/dns/netdns.hpp"

namespace vesk {

void App::restoreAll() {
  if (!ports_.network || !ports_.system) return;
  // On the DNS queue, so it never overlaps a connection's change of the same settings.
  dnsQueue_.run([this] { vesk::restoreAll(*ports_.network, *ports_.system); });
}

}  // namespace vesk
