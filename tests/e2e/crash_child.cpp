// A client built from the same core, on a machine kept in a file, that runs one scenario and
// stops at one named point (see crash_network.hpp) for the test to kill it there:
//   vesk_crash_child SCENARIO POINT MACHINE_FILE [SERVICE_BASE DNS_PORT EMAIL PASSWORD]
// Scenarios: connect (sign in and connect), watch (then an adapter appears), disconnect (then
// disconnect), vpn (then a VPN comes up), start (only the start-up of the program), restore
// (only the boot-time restore). POINT "-" stops nowhere. A scenario that ends without reaching
// its point prints "done" and exits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/app/app.hpp"
#include "e2e/crash_network.hpp"
#include "e2e/e2e_support.hpp"
#include "platform/linux/net/http_linux.hpp"
#include "platform/linux/net/udp_linux.hpp"
#include "platform/linux/system_linux.hpp"
#include "unit/fakes/fake_protector.hpp"

namespace {

using vesk::State;

class QuietShell : public vesk::Shell {
 public:
  void emit(std::string_view, std::string) override {}
  void openURL(const std::string&) override {}
  void quit() override {}
};

[[noreturn]] void finish(const std::string& line, int status) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  std::_Exit(status);
}

template <class Done>
void waitFor(vesk::App& app, const char* what, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done(app.GetState())) {
    if (std::chrono::steady_clock::now() > deadline) {
      finish(std::string("not ") + what + ": " + vesk::toJson(app.GetState()), 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool lists(const State& s, const std::string& name) {
  for (const auto& a : s.Adapters) {
    if (a == name) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 8) {
    std::fprintf(stderr,
                 "usage: %s SCENARIO POINT MACHINE_FILE [SERVICE_BASE DNS_PORT EMAIL PASSWORD]\n",
                 argv[0]);
    return 2;
  }
  const std::string scenario = argv[1];
  vesk::e2e::CrashPoints points(argv[2]);
  vesk::LinuxSystem system;
  vesk::e2e::FileNetwork machine(argv[3], system.env("ProgramData"));
  vesk::e2e::CrashNetwork net(machine, points);

  points.phase(scenario);
  if (scenario == "restore") {
    vesk::restoreAll(net, system);  // what --restore-dns does
    finish("done", 0);
  }

  vesk::CurlHttp http;
  vesk::LinuxUdp udp;
  vesk::test::FakeProtector protector;
  QuietShell shell;
  vesk::Timings t;
  t.tick = std::chrono::hours(1);
  t.watchInterval = std::chrono::milliseconds(20);
  t.probeEveryWatchTicks = 1'000'000;  // the watch's probes play no part here
  t.connectDeadline = std::chrono::seconds(10);
  t.probePause = std::chrono::milliseconds(20);
  t.probeTimeout = std::chrono::milliseconds(500);
  const std::string base = argc == 8 ? argv[4] : "http://127.0.0.1:9";
  vesk::App app(vesk::Ports{&http, &net, &protector, &system, &udp}, t,
                {base, base + "/download/windows.json"});
  if (argc == 8) app.setProbePortForTest(static_cast<std::uint16_t>(std::atoi(argv[5])));

  points.phase("start");
  app.startup(shell);  // restores what an earlier run left
  if (scenario == "start") finish("done", 0);
  if (argc != 8) finish("no service given", 2);

  points.phase("login");
  app.Login(argv[6], argv[7]);
  waitFor(app, "signed in", [](const State& s) { return s.Me != nullptr; });
  points.phase("connect");
  app.Toggle();
  waitFor(app, "on", [](const State& s) { return s.Phase == "on"; });
  points.at("on");

  if (scenario == "watch") {
    points.phase("watch");
    machine.addAdapter(5, "usb0", "9.9.9.9");
    waitFor(app, "watched", [](const State& s) { return lists(s, "usb0"); });
  } else if (scenario == "vpn") {
    points.phase("vpn");
    machine.addAdapter(6, "WireGuard Tunnel", "");
    waitFor(app, "off", [](const State& s) { return s.Phase == "off"; });
  } else if (scenario == "disconnect") {
    points.phase("disconnect");
    app.Disconnect();
  }
  finish("done", 0);
}
