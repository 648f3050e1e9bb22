#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "build_settings.hpp"
#include "core/dns/dnsprobe.hpp"
#include "unit/fakes/fake_udp.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::FakeUdp;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// A peer that answers with the query's first `size` bytes (its ID first), padded with zeros.
FakeUdp::Peer echo(std::size_t size) {
  return [size](const std::string& q) {
    std::string r = q;
    r.resize(size, '\0');
    return std::optional<std::string>(r);
  };
}

TEST(DnsProbe, QueryBytes) {
  const std::string dotted = bytes(
      {0xab, 0xcd, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 3,    'd',  'n', 's',
       4,    'v',  'e',  's',  'k',  4,    't',  'e',  's',  't',  0,    0x00, 0x01, 0x00, 0x01});
  EXPECT_EQ(probeQuery(0xabcd, "dns.vesk.test"), dotted);
  const std::string single =
      bytes({0x00, 0x07, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 9,   'l',
             'o',  'c',  'a',  'l',  'h',  'o',  's',  't',  0,    0x00, 0x01, 0x00, 0x01});
  EXPECT_EQ(probeQuery(7, "localhost"), single);
}

TEST(DnsProbe, AddressForms) {
  EXPECT_EQ(probeAddress("185.51.200.2", 53), "185.51.200.2:53");
  EXPECT_EQ(probeAddress("2001:db8::1", 53), "[2001:db8::1]:53");
  EXPECT_EQ(probeAddress("::1", 5353), "[::1]:5353");
  EXPECT_EQ(probeAddress("dns.example", 53), "dns.example:53");

  FakeUdp udp;
  dnsProbe(udp, "10.0.0.1", 2500ms);
  dnsProbe(udp, "fe80::1", 2500ms);
  EXPECT_EQ(udp.connects, (std::vector<std::string>{"10.0.0.1:53", "[fe80::1]:53"}));
}

TEST(DnsProbe, WhichRepliesCount) {
  struct Case {
    FakeUdp::Peer peer;
    bool answers;
    const char* why;
  };
  const std::vector<Case> cases = {
      {echo(12), true, "a bare header with the right ID"},
      {echo(1500), true, "a full buffer"},
      {[](const std::string& q) {
         std::string r = q;
         r[2] = static_cast<char>(0x81);  // QR, RD
         r[3] = static_cast<char>(0x05);  // REFUSED
         return std::optional<std::string>(r);
       },
       true, "an error reply with the right ID"},
      {echo(11), false, "11 bytes"},
      {echo(0), false, "an empty datagram"},
      {[](const std::string& q) {
         std::string r = q;
         r[0] = static_cast<char>(r[0] ^ 0x80);
         return std::optional<std::string>(r);
       },
       false, "wrong high byte of the ID"},
      {[](const std::string& q) {
         std::string r = q;
         r[1] = static_cast<char>(r[1] ^ 0x01);
         return std::optional<std::string>(r);
       },
       false, "wrong low byte of the ID"},
      {[](const std::string&) { return std::nullopt; }, false, "silence or a failed exchange"},
  };
  for (const auto& c : cases) {
    FakeUdp udp;
    udp.peers["192.0.2.1:53"] = c.peer;
    const auto before = Clock::now();
    const std::int64_t ms = dnsProbe(udp, "192.0.2.1", 700ms);
    const auto after = Clock::now();
    if (c.answers) {
      EXPECT_GE(ms, 1) << c.why;
    } else {
      EXPECT_EQ(ms, -1) << c.why;
    }
    EXPECT_EQ(udp.openSockets, 0) << c.why << ": the socket is closed";

    // One connect with the probe's timeout, one exchange of exactly one query.
    ASSERT_EQ(udp.connectTimeouts, std::vector<std::chrono::milliseconds>{700ms}) << c.why;
    ASSERT_EQ(udp.exchanges.size(), 1u) << c.why;
    const auto& ex = udp.exchanges[0];
    EXPECT_EQ(ex.maxReply, 1500u);
    EXPECT_GE(ex.deadline, before + 700ms);
    EXPECT_LE(ex.deadline, after + 700ms);
    ASSERT_EQ(ex.query.size(), build::probeName.size() + 18);
    const auto id = static_cast<std::uint16_t>((static_cast<unsigned char>(ex.query[0]) << 8) |
                                               static_cast<unsigned char>(ex.query[1]));
    EXPECT_NE(id, 65535);
    EXPECT_EQ(ex.query, probeQuery(id, build::probeName));
  }
}

TEST(DnsProbe, NoSocketNoQuery) {
  FakeUdp udp;  // knows no peer: every connect fails
  EXPECT_EQ(dnsProbe(udp, "192.0.2.1", 2500ms), -1);
  EXPECT_TRUE(udp.exchanges.empty());
}

TEST(DnsProbe, LatencyInWholeMillisecondsAtLeastOne) {
  FakeUdp udp;
  udp.peers["192.0.2.1:53"] = echo(12);
  // An instant reply counts 1, never 0. A busy machine may pause the thread in between, so
  // look for the rounding in a few probes.
  bool sawOne = false;
  for (int i = 0; i < 5; ++i) {
    const std::int64_t ms = dnsProbe(udp, "192.0.2.1", 2500ms);
    ASSERT_GE(ms, 1);
    sawOne = sawOne || ms == 1;
  }
  EXPECT_TRUE(sawOne);

  udp.peers["192.0.2.2:53"] = [](const std::string& q) {
    std::this_thread::sleep_for(30ms);
    return std::optional<std::string>(q);
  };
  const std::int64_t ms = dnsProbe(udp, "192.0.2.2", 2500ms);
  EXPECT_GE(ms, 30);
  EXPECT_LT(ms, 2500);
}

TEST(DnsProbe, IdsAreDrawnFromZeroTo65534) {
  int lowest = 65535;
  int highest = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    const int id = drawProbeId();
    ASSERT_NE(id, 65535);
    lowest = std::min(lowest, id);
    highest = std::max(highest, id);
  }
  EXPECT_LT(lowest, 100);
  EXPECT_GT(highest, 65434);
}

TEST(ProbePass, FirstAnsweringServerWinsAndStopsThePass) {
  FakeUdp udp;
  udp.peers["10.0.0.2:53"] = [](const std::string&) { return std::nullopt; };
  udp.peers["10.0.0.3:53"] = echo(12);
  udp.peers["10.0.0.4:53"] = echo(12);
  EXPECT_GE(probePass(udp, {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}, 2500ms), 1);
  EXPECT_EQ(udp.connects, (std::vector<std::string>{"10.0.0.1:53", "10.0.0.2:53", "10.0.0.3:53"}));

  udp.connects.clear();
  EXPECT_EQ(probePass(udp, {"10.0.0.1", "10.0.0.2"}, 2500ms), -1);
  EXPECT_EQ(udp.connects.size(), 2u);

  udp.connects.clear();
  EXPECT_EQ(probePass(udp, {}, 2500ms), -1);
  EXPECT_TRUE(udp.connects.empty());
}

TEST(Sleep, EndsAtTheDurationOrAtCancellation) {
  auto ctx = Context::make();
  auto start = Clock::now();
  sleep(*ctx, 20ms);
  EXPECT_GE(Clock::now() - start, 20ms);

  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx->cancel();
  });
  start = Clock::now();
  sleep(*ctx, 1h);
  canceller.join();
  EXPECT_LT(Clock::now() - start, 10s);

  start = Clock::now();
  sleep(*ctx, 1h);  // already cancelled: at once
  EXPECT_LT(Clock::now() - start, 1s);
}

}  // namespace
}  // namespace vesk
