// The DNS probe over the platform's real UDP sockets, against a local responder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "build_settings.hpp"
#include "core/dns/dnsprobe.hpp"
#include "platform/linux/net/udp_linux.hpp"
#include "platform/udp_responder.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::UdpResponder;

// The query sent back with QR set: what a server's answer starts with.
std::vector<std::string> answer(const std::string& query) {
  std::string reply = query;
  reply[2] = static_cast<char>(reply[2] | 0x80);
  return {reply};
}

std::size_t openFds() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(DnsProbeLinux, AnswerFromALocalServer) {
  UdpResponder server(answer);
  LinuxUdp udp;
  const std::int64_t ms = dnsProbe(udp, "127.0.0.1", 2500ms, server.port());
  EXPECT_GE(ms, 1);
  EXPECT_LT(ms, 2500);

  const auto queries = server.queries();
  ASSERT_EQ(queries.size(), 1u) << "one datagram only";
  ASSERT_EQ(queries[0].size(), build::probeName.size() + 18);
  const auto id = static_cast<std::uint16_t>((static_cast<unsigned char>(queries[0][0]) << 8) |
                                             static_cast<unsigned char>(queries[0][1]));
  EXPECT_EQ(queries[0], probeQuery(id, build::probeName));
}

TEST(DnsProbeLinux, ShortOrForeignFirstRepliesFail) {
  struct Case {
    UdpResponder::Answer answer;
    const char* why;
  };
  const std::vector<Case> cases = {
      {[](const std::string& q) { return std::vector<std::string>{q.substr(0, 11)}; }, "11 bytes"},
      {[](const std::string& q) {
         std::string wrong = q;
         wrong[1] = static_cast<char>(wrong[1] ^ 0x5a);
         return std::vector<std::string>{wrong, q};
       },
       "a wrong ID, even with the right reply right behind it"},
  };
  for (const auto& c : cases) {
    UdpResponder server(c.answer);
    LinuxUdp udp;
    EXPECT_EQ(dnsProbe(udp, "127.0.0.1", 2500ms, server.port()), -1) << c.why;
  }
}

TEST(DnsProbeLinux, SilenceEndsAtTheDeadline) {
  UdpResponder server([](const std::string&) { return std::vector<std::string>{}; });
  LinuxUdp udp;
  const auto start = Clock::now();
  EXPECT_EQ(dnsProbe(udp, "127.0.0.1", 200ms, server.port()), -1);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 1500ms);
  EXPECT_EQ(server.queries().size(), 1u);
}

TEST(DnsProbeLinux, ReplyWithinAMillisecondCountsOne) {
  UdpResponder server(answer);
  LinuxUdp udp;
  // Loopback answers in microseconds; a busy machine may stretch one probe past a millisecond,
  // so look for the rounding in a few of them.
  bool sawOne = false;
  for (int i = 0; i < 5; ++i) {
    const std::int64_t ms = dnsProbe(udp, "127.0.0.1", 2500ms, server.port());
    ASSERT_GE(ms, 1);
    sawOne = sawOne || ms == 1;
  }
  EXPECT_TRUE(sawOne);
}

TEST(DnsProbeLinux, ReplyDelayIsMeasured) {
  UdpResponder server([](const std::string& q) {
    std::this_thread::sleep_for(40ms);
    return answer(q);
  });
  LinuxUdp udp;
  const std::int64_t ms = dnsProbe(udp, "127.0.0.1", 2500ms, server.port());
  EXPECT_GE(ms, 40);
  EXPECT_LT(ms, 2500);
}

TEST(DnsProbeLinux, AddressesAnIpv4SocketCannotUseFailAtOnce) {
  UdpResponder server(answer);
  LinuxUdp udp;
  for (const char* address : {"::1", "::ffff:127.0.0.1", ""}) {
    const auto start = Clock::now();
    EXPECT_EQ(dnsProbe(udp, address, 2500ms, server.port()), -1) << address;
    EXPECT_LT(Clock::now() - start, 1000ms) << address;
  }
  EXPECT_TRUE(server.queries().empty());
}

TEST(DnsProbeLinux, HostNamesAreResolvedToIpv4) {
  UdpResponder server(answer);
  LinuxUdp udp;
  EXPECT_GE(dnsProbe(udp, "localhost", 2500ms, server.port()), 1);
}

TEST(DnsProbeLinux, ClosedPortFailsWithoutWaitingOutTheDeadline) {
  std::uint16_t port = 0;
  {
    UdpResponder gone([](const std::string&) { return std::vector<std::string>{}; });
    port = gone.port();
  }
  LinuxUdp udp;
  const auto start = Clock::now();
  EXPECT_EQ(dnsProbe(udp, "127.0.0.1", 2500ms, port), -1);
  EXPECT_LT(Clock::now() - start, 2000ms) << "the refusal arrives as an error, not silence";
}

TEST(DnsProbeLinux, EveryPathClosesItsSocket) {
  UdpResponder good(answer);
  UdpResponder silent([](const std::string&) { return std::vector<std::string>{}; });
  UdpResponder shortReply(
      [](const std::string& q) { return std::vector<std::string>{q.substr(0, 5)}; });
  LinuxUdp udp;
  const std::size_t before = openFds();
  dnsProbe(udp, "127.0.0.1", 2500ms, good.port());
  dnsProbe(udp, "127.0.0.1", 50ms, silent.port());
  dnsProbe(udp, "127.0.0.1", 2500ms, shortReply.port());
  dnsProbe(udp, "::1", 2500ms, good.port());
  dnsProbe(udp, "127.0.0.1", 2500ms, 9);  // discard port, nobody listening
  EXPECT_EQ(openFds(), before);
}

TEST(ProbePassLinux, FirstAnsweringServerWinsNoneGivesMinusOne) {
  UdpResponder good(answer);
  LinuxUdp udp;
  EXPECT_GE(probePass(udp, {"::1", "127.0.0.1", "127.0.0.1"}, 2500ms, good.port()), 1);
  EXPECT_EQ(good.queries().size(), 1u) << "no server is tried after the first answer";

  UdpResponder silent([](const std::string&) { return std::vector<std::string>{}; });
  EXPECT_EQ(probePass(udp, {"::1", "127.0.0.1"}, 100ms, silent.port()), -1);
}

}  // namespace
}  // namespace vesk
