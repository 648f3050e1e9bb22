#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/app/app.hpp"
#include "core/dns/netdns_journal.hpp"
#include "e2e/e2e_support.hpp"
#include "platform/linux/net/http_linux.hpp"
#include "platform/linux/net/udp_linux.hpp"
#include "platform/linux/system_linux.hpp"
#include "unit/fakes/fake_protector.hpp"
#include "unit/fakes/fake_system.hpp"
#include "unit/fakes/recording_shell.hpp"
#include "unit/fakes/sim_machine.hpp"

namespace vesk::e2e {

using namespace std::chrono_literals;

// The real core with this platform's HTTP client, UDP and system services, talking to the
// stand-in on loopback. Only the machine's adapters are simulated (and the user's keyring,
// which a test machine does not have).
struct EndToEnd : ::testing::Test {
  // The temporary folder of the next test is made where this one's was.
  const char* outerTemp = std::getenv("TMPDIR");
  std::string savedTemp = outerTemp ? outerTemp : "";
  test::TempDir dir;
  StandIn service;
  CurlHttp http;
  LinuxUdp udp;
  LinuxSystem realSystem;
  System* system = &realSystem;
  test::SimNetwork net{dir.str() + "/machine"};
  test::FakeProtector protector;
  test::RecordingShell shell;
  Timings timings;
  std::unique_ptr<App> app;

  EndToEnd() {
    useFolders(dir.str());
    timings.tick = 1h;  // no periodic refresh in the way
    timings.watchInterval = 30ms;
    timings.probeEveryWatchTicks = 2;
    timings.silentPassesLimit = 2;
    timings.probePause = 20ms;
    timings.connectDeadline = 5s;
    timings.probeTimeout = 300ms;
    timings.requestTimeout = 3s;
    timings.quitDelay = 10ms;
    net.addAdapter(7, "{A}", "Ethernet", "1.1.1.1");
    net.addAdapter(9, "{B}", "Wi-Fi", "");
  }
  ~EndToEnd() override {
    app.reset();
    if (outerTemp) {
      ::setenv("TMPDIR", savedTemp.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  void SetUp() override { ASSERT_TRUE(service.running()) << service.error(); }

  void start(ServiceAddress address) {
    app = std::make_unique<App>(Ports{&http, &net, &protector, system, &udp}, timings,
                                std::move(address));
    app->setProbePortForTest(service.dnsPort());
    app->startup(shell);
  }
  void start() { start(service.address()); }

  // Signed in with a confirmed account, its record fetched.
  void startSignedIn(const std::string& email = "user@example.com") {
    service.confirmedAccount(email);
    start();
    app->Login(email, "goodpass99");
    ASSERT_TRUE(eventually([&] { return state().Me != nullptr; })) << toJson(state());
  }

  State state() { return app->GetState(); }
  bool phaseIs(const char* phase) {
    return eventually([&] { return state().Phase == phase; });
  }
  std::filesystem::path journal() { return appliedPath(net); }
  void expectMachineRestored() {
    EXPECT_EQ(net.serversOf("{A}"), "1.1.1.1");
    EXPECT_EQ(net.serversOf("{B}"), "");
    EXPECT_FALSE(std::filesystem::exists(journal()));
    EXPECT_FALSE(net.hookInstalled());
    EXPECT_FALSE(net.overlapped);
  }

  static bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
};

}  // namespace vesk::e2e
