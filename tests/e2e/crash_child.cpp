// A client built from the same core that connects from a machine kept in a file, reports "on"
// on its standard output, and then waits to be killed.
//   vesk_crash_child MACHINE_FILE SERVICE_BASE DNS_PORT EMAIL PASSWORD
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/app.hpp"
#include "e2e/e2e_support.hpp"
#include "platform/linux/http_linux.hpp"
#include "platform/linux/system_linux.hpp"
#include "platform/linux/udp_linux.hpp"
#include "unit/fakes/fake_protector.hpp"

namespace {

class QuietShell : public vesk::Shell {
 public:
  void emit(std::string_view, std::string) override {}
  void openURL(const std::string&) override {}
  void quit() override {}
};

bool waitFor(vesk::App& app, bool (*done)(const vesk::State&)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done(app.GetState())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s MACHINE_FILE SERVICE_BASE DNS_PORT EMAIL PASSWORD\n", argv[0]);
    return 2;
  }
  const std::string base = argv[2];
  vesk::LinuxSystem system;
  vesk::e2e::FileNetwork net(argv[1], system.env("ProgramData"));
  vesk::CurlHttp http;
  vesk::LinuxUdp udp;
  vesk::test::FakeProtector protector;
  QuietShell shell;

  vesk::Timings t;
  t.tick = std::chrono::hours(1);
  t.connectDeadline = std::chrono::seconds(10);
  t.probePause = std::chrono::milliseconds(20);
  vesk::App app(vesk::Ports{&http, &net, &protector, &system, &udp}, t,
                {base, base + "/download/windows.json"});
  app.setProbePortForTest(static_cast<std::uint16_t>(std::atoi(argv[3])));
  app.startup(shell);
  app.Login(argv[4], argv[5]);
  if (!waitFor(app, [](const vesk::State& s) { return s.Me != nullptr; })) {
    std::printf("not signed in: %s\n", vesk::toJson(app.GetState()).c_str());
    std::fflush(stdout);
    std::_Exit(1);
  }
  app.Toggle();
  if (!waitFor(app, [](const vesk::State& s) { return s.Phase == "on"; })) {
    std::printf("not on: %s\n", vesk::toJson(app.GetState()).c_str());
    std::fflush(stdout);
    std::_Exit(1);
  }
  std::printf("on\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
