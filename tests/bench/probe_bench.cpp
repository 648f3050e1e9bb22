// Probe overhead: the latency dnsProbe reports minus the delay the responder adds on purpose,
// against a local responder over real sockets. overhead_ms is in the probe's own unit (whole
// milliseconds, at least 1); wall_overhead_us is the same difference measured around the call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "core/dns/dnsprobe.hpp"
#include "platform/linux/net/udp_linux.hpp"
#include "platform/udp_responder.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void ProbeOverhead(benchmark::State& state) {
  const std::chrono::milliseconds delay(state.range(0));
  vesk::test::UdpResponder server([delay](const std::string& query) {
    if (delay > 0ms) std::this_thread::sleep_for(delay);
    return std::vector<std::string>{query};
  });
  vesk::LinuxUdp udp;

  double overheadMs = 0;
  double wallOverheadUs = 0;
  std::int64_t answered = 0;
  std::int64_t failed = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::int64_t ms = vesk::dnsProbe(udp, "127.0.0.1", 2500ms, server.port());
    const auto wall = Clock::now() - start;
    if (ms < 0) {
      ++failed;
      continue;
    }
    ++answered;
    overheadMs += static_cast<double>(ms - delay.count());
    wallOverheadUs += std::chrono::duration<double, std::micro>(wall - delay).count();
  }
  const double n = answered > 0 ? static_cast<double>(answered) : 1.0;
  state.counters["overhead_ms"] = overheadMs / n;
  state.counters["wall_overhead_us"] = wallOverheadUs / n;
  state.counters["failed"] = static_cast<double>(failed);
}

BENCHMARK(ProbeOverhead)->Arg(0)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
