#include <gtest/gtest.h>

#include <vector>

#include "core/dns/netdns_adapters.hpp"
#include "unit/fakes/fake_network.hpp"

namespace vesk {
namespace {

TEST(VpnPattern, NamesThatAreAndAreNotVPNs) {
  const char* vpn[] = {
      "My VPN",
      "VPN-Verbindung",
      "vpn",
      "(vpn)",
      "x_ vpn",
      "اتصال vpn",
      "vpnشبکه",
      "Wintun Userspace Tunnel",
      "TAP-Windows Adapter V9",
      "tap-windows6",
      "OpenVPN Data Channel",
      "WireGuard Tunnel",
      "sing-box",
      "singbox",
      "SING-BOX",
      "ſing-box",
      "CLAſH",
      "ſvpn",
      "v2rayN",
      "Clash",
      "Outline-TAP0",
      "Cisco AnyConnect Secure Mobility Client Virtual Miniport Adapter",
      "Fortinet SSL VPN",
      "ZeroTier One",
      "Tailscale",
      "Microsoft IP-HTTPS Tunnel",
  };
  const char* notVpn[] = {
      "Wi-Fi",
      "Ethernet",
      "Hyper-V Virtual Ethernet Adapter",
      "NordVPN",
      "vpn2",
      "vpn_adapter",
      "_vpn",
      "myvpn",
      "vpnx",
      "sing_box",
      "cisco  anyconnect",
      "",
  };
  for (const char* s : vpn) EXPECT_TRUE(matchesVPN(s)) << s;
  for (const char* s : notVpn) EXPECT_FALSE(matchesVPN(s)) << s;
}

RawAdapter raw(std::uint32_t index, std::string name, std::string desc = "Intel Ethernet",
               std::uint32_t type = 6, std::uint32_t status = 1, bool gateway = true) {
  return {index,
          "{GUID-" + std::to_string(index) + "}",
          std::move(name),
          std::move(desc),
          type,
          status,
          gateway};
}

TEST(ClassifyAdapters, EveryRuleInOneList) {
  std::vector<RawAdapter> list = {
      raw(1, "Loopback Pseudo-Interface 1", "Software Loopback Interface 1", 24),
      raw(12, "Wi-Fi", "Intel(R) Wi-Fi 6 AX201", 71),
      raw(3, "Ethernet 2", "Realtek PCIe GbE", 6, /*status=*/2),  // down
      raw(4, "Ethernet 3", "Realtek USB", 6, 1, /*gateway=*/false),
      raw(5, "Local Area Connection", "plain name", 131),  // tunnel type
      raw(6, "Dial-up", "WAN Miniport (PPPOE)", 23),       // PPP type
      raw(7, "Ethernet", "Intel Ethernet", 6),
      raw(8, "Work", "TAP-Windows Adapter V9", 6),                 // description matches
      raw(9, "My VPN", "Some Adapter", 6),                         // friendly name matches
      raw(10, "OpenVPN Wintun", "Wintun Userspace Tunnel", 6, 2),  // VPN but down
      raw(11, "WireGuard", "WireGuard Tunnel", 131, 1, false),     // VPN without a gateway
      raw(13, "NordVPN", "Hyper-V Virtual Ethernet Adapter", 6),   // no word-bounded vpn
  };
  list.push_back({14, "", "Ethernet 4", "USB LAN", 6, 1, true});  // empty AdapterName

  const AdapterScan scan = classifyAdapters(list);
  EXPECT_FALSE(scan.error);
  std::vector<Adapter> expected = {
      {12, "{GUID-12}", "Wi-Fi", "Intel(R) Wi-Fi 6 AX201", ""},
      {7, "{GUID-7}", "Ethernet", "Intel Ethernet", ""},
      {13, "{GUID-13}", "NordVPN", "Hyper-V Virtual Ethernet Adapter", ""},
      {14, "", "Ethernet 4", "USB LAN", ""},
  };
  EXPECT_EQ(scan.usable, expected);
  EXPECT_EQ(scan.vpnNames,
            (std::vector<std::string>{"Local Area Connection", "Dial-up", "Work", "My VPN"}));
}

TEST(ClassifyAdapters, VPNsThatCarryNoTrafficAllowConnecting) {
  const AdapterScan scan = classifyAdapters({raw(10, "Wintun", "Wintun Userspace Tunnel", 131, 2),
                                             raw(11, "PPP", "WAN Miniport", 23, 1, false),
                                             raw(2, "Wi-Fi", "Wireless", 71)});
  EXPECT_TRUE(scan.vpnNames.empty());
  ASSERT_EQ(scan.usable.size(), 1u);
  EXPECT_EQ(scan.usable[0].Name, "Wi-Fi");
}

TEST(Adapters, ScanErrorGivesEmptyListsAndTheError) {
  test::FakeNetwork net;
  net.raw.adapters = {raw(7, "Ethernet")};
  net.raw.error = "The system cannot do it.";
  const AdapterScan scan = adapters(net);
  EXPECT_EQ(scan.error, "The system cannot do it.");
  EXPECT_TRUE(scan.usable.empty());
  EXPECT_TRUE(scan.vpnNames.empty());

  net.raw.error.reset();
  EXPECT_EQ(adapters(net).usable.size(), 1u);
}

TEST(FetchAdapterBuffer, FollowsTheSizeTheSystemAsksForAtMostThreeTimes) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> answers;  // codes of successive calls
    std::vector<std::uint32_t> sizes;    // buffer sizes the calls get
    std::uint32_t code;
  } cases[] = {
      {"fits at once", {0}, {16384}, 0},
      {"second call with the asked size", {111, 0}, {16384, 40000}, 0},
      {"third call", {111, 111, 0}, {16384, 40000, 40001}, 0},
      {"three overflows", {111, 111, 111}, {16384, 40000, 40001}, 111},
      {"other error ends at once", {8}, {16384}, 8},
      {"error after an overflow", {111, 87}, {16384, 40000}, 87},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> sizes;
    std::size_t call = 0;
    const AdapterBuffer b = fetchAdapterBuffer([&](std::byte* buffer, std::uint32_t& size) {
      EXPECT_NE(buffer, nullptr);
      sizes.push_back(size);
      const std::uint32_t code = c.answers.at(call++);
      if (code == 111) size = 40000 + static_cast<std::uint32_t>(call - 1);
      if (code == 0) buffer[size - 1] = std::byte{42};
      return code;
    });
    EXPECT_EQ(b.code, c.code) << c.name;
    EXPECT_EQ(sizes, c.sizes) << c.name;
    if (c.code == 0) {
      ASSERT_EQ(b.bytes.size(), c.sizes.back()) << c.name;
      EXPECT_EQ(b.bytes.back(), std::byte{42}) << c.name;
    } else {
      EXPECT_TRUE(b.bytes.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace vesk
