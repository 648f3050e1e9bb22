#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/timings.hpp"
#include "core/ports/udp.hpp"
#include "core/tasks/context.hpp"

namespace vesk {

// The DNS reachability probe: one A query for the service's own host name, sent over UDP to one
// of its DNS servers, timed to the first reply. It measures reachability, not resolution: any
// reply of at least a header's length that echoes the query's ID counts, error replies included.

inline constexpr std::uint16_t kDnsPort = 53;
inline constexpr std::size_t kMaxDnsReply = 1500;

// The address dialled for a server: "server:port", or "[server]:port" when it contains ':'.
std::string probeAddress(std::string_view server, std::uint16_t port);

// The query message (RFC 1035): ID, flags with only RD set, one question for `name` (written
// without its trailing dot) of type A, class IN. Exactly 18 bytes longer than `name`.
std::string probeQuery(std::uint16_t id, std::string_view name);

// A transaction ID drawn uniformly from 0..65534.
std::uint16_t drawProbeId();

// Milliseconds from sending the query to the reply, at least 1; -1 when no usable reply came.
// `timeout` bounds the connect and, separately, the send and receive together (the product's
// is Timings::probeTimeout). The port is 53 except in tests. Never reports why it failed.
std::int64_t dnsProbe(Udp& udp, const std::string& server, Millis timeout,
                      std::uint16_t port = kDnsPort);

// Probes the servers in order and stops at the first that answers; its latency, or -1 when
// none does or the list is empty.
std::int64_t probePass(Udp& udp, const std::vector<std::string>& servers, Millis timeout,
                       std::uint16_t port = kDnsPort);

// Waits for `d` or until `ctx` is cancelled, whichever comes first; callers look at the context
// afterwards.
void sleep(const Context& ctx, Millis d);

}  // namespace vesk
