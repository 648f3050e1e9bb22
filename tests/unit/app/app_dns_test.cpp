/*
 * Runs App start-up against a fake network and system whose paths lie in a temporary directory, to
 * check how leftover DNS changes are undone. A journal written by saveApplied is restored and
 * deleted, while the hook removal happens with or without one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app/app.hpp"
#include "core/dns/netdns.hpp"
#include "unit/fakes/fake_network.hpp"
#include "unit/fakes/fake_system.hpp"
#include "unit/fakes/recording_shell.hpp"

namespace vesk {
namespace {

struct AppDns : ::testing::Test {
  test::TempDir dir;
  test::FakeSystem sys;
  test::FakeNetwork net;
  test::RecordingShell shell;
  AppDns() {
    sys.configDir = (dir.path() / "config").string();
    sys.temp = dir.str();
    net.dataRoot = (dir.path() / "machine").string();
  }
  Ports ports() { return {nullptr, &net, nullptr, &sys}; }
};

TEST_F(AppDns, StartupRestoresWhatAnEarlierRunLeftChanged) {
  const Adapter wifi{12, "{A1}", "Wi-Fi", "d", "192.0.2.1"};
  ASSERT_TRUE(saveApplied(net, sys, {wifi}));
  App app(ports());
  app.startup(shell);
  // Order matters: the adapters are restored before the hook is removed, so calls()[0] below is
  // the restore.
  EXPECT_EQ(net.ops(), (std::vector<std::string>{"restore", "remove"}));
  EXPECT_EQ(net.calls()[0].adapters, std::vector<Adapter>{wifi});
  EXPECT_FALSE(std::filesystem::exists(appliedPath(net)));
  EXPECT_EQ(app.GetState().Phase, "off");
}

TEST_F(AppDns, StartupWithoutJournalStillRemovesTheHook) {
  App app(ports());
  app.startup(shell);
  EXPECT_EQ(net.ops(), std::vector<std::string>{"remove"});
}

}  // namespace
}  // namespace vesk
