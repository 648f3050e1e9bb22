#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "build_settings.hpp"
#include "core/app/app.hpp"
#include "core/app/store.hpp"
#include "core/app/ticker.hpp"
#include "unit/fakes/fake_system.hpp"
#include "unit/fakes/recording_shell.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

struct AppFixture : ::testing::Test {
  test::TempDir dir;
  test::FakeSystem sys;
  test::RecordingShell shell;

  AppFixture() {
    sys.configDir = (dir.path() / "config").string();
    sys.temp = dir.str();
  }
  Ports ports() { return {nullptr, nullptr, nullptr, &sys}; }
  std::string settingsText() {
    std::ifstream in(settingsPath(sys), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(AppFixture, BeforeStartupStateIsEmptyAndChangesAreKeptWithoutEvents) {
  App app(ports());
  EXPECT_EQ(toJson(app.GetState()), toJson(State{}));
  app.update([](State& s) { s.Notice = "x"; });
  EXPECT_EQ(app.GetState().Notice, "x");
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(AppFixture, StartupFillsInitialStateWithoutEmitting) {
  saveSettings(sys, "", "cream", 0, 0);
  App app(ports());
  app.startup(shell);
  State s = app.GetState();
  EXPECT_EQ(s.Phase, "off");
  EXPECT_EQ(s.LatencyMs, -1);
  EXPECT_EQ(s.Theme, "cream");
  EXPECT_EQ(s.Version, "0.3.2");
  EXPECT_EQ(s.DNS, StringList{std::string(build::defaultDNS)});
  EXPECT_FALSE(s.LoggedIn);
  EXPECT_EQ(s.Me, nullptr);
  EXPECT_EQ(s.Update, nullptr);
  EXPECT_FALSE(s.UpdateProgress.has_value());
  EXPECT_TRUE(s.Adapters.empty());
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(AppFixture, UpdateChangesOneFieldAndEmitsTheWholeRecord) {
  App app(ports());
  app.startup(shell);
  const State before = app.GetState();
  app.update([](State& s) { s.Notice = "n"; });
  State expected = before;
  expected.Notice = "n";
  ASSERT_EQ(shell.events().size(), 1u);
  EXPECT_EQ(shell.events()[0].name, "state");
  EXPECT_EQ(shell.events()[0].json, toJson(expected));
  EXPECT_EQ(toJson(app.GetState()), toJson(expected));
}

TEST_F(AppFixture, SetThemeStoresUnchangedAndEmptyComesBackAsSystem) {
  {
    App app(ports());
    app.startup(shell);
    app.SetTheme("blue");
    EXPECT_EQ(app.GetState().Theme, "blue");
    EXPECT_EQ(settingsText(), "{\n  \"theme\": \"blue\"\n}");
    app.SetTheme("");
    EXPECT_EQ(app.GetState().Theme, "");
    EXPECT_EQ(settingsText(), "{}");
    ASSERT_EQ(shell.events().size(), 2u);
    EXPECT_NE(shell.events()[1].json.find("\"theme\":\"\""), std::string::npos);
  }
  App restarted(ports());
  restarted.startup(shell);
  EXPECT_EQ(restarted.GetState().Theme, "system");
}

TEST_F(AppFixture, OpenSiteJoinsBaseAndPathPlainly) {
  App app(ports());
  app.OpenSite("/forgot/");  // before startup there is no shell to ask: nothing happens
  app.startup(shell);
  app.OpenSite("/forgot/");
  app.OpenSite("");
  EXPECT_EQ(shell.urls(), (std::vector<std::string>{std::string(build::apiBase) + "/forgot/",
                                                    std::string(build::apiBase)}));
}

TEST_F(AppFixture, BeforeCloseLetsTheCloseProceed) {
  App app(ports());
  app.startup(shell);
  EXPECT_FALSE(app.beforeClose());
}

TEST(Ticker, RefreshEveryTickAndCheckAfterEveryNthRefresh) {
  auto ctx = Context::make();
  std::vector<char> log;  // 'r' refresh, 'c' check, in order
  std::atomic<int> refreshes{0};
  std::thread ticker([&] {
    runTicker(
        *ctx, 1ms, 360,
        [&] {
          log.push_back('r');
          if (++refreshes == 720) ctx->cancel();
        },
        [&] { log.push_back('c'); });
  });
  ticker.join();
  std::vector<std::size_t> checksAfterRefresh;
  int r = 0;
  for (char c : log) {
    if (c == 'r')
      ++r;
    else
      checksAfterRefresh.push_back(static_cast<std::size_t>(r));
  }
  EXPECT_EQ(checksAfterRefresh, (std::vector<std::size_t>{360, 720}));
}

TEST(Ticker, EndsPromptlyWhenCancelled) {
  auto ctx = Context::make();
  int refreshes = 0;
  std::thread ticker([&] {
    runTicker(
        *ctx, 1h, 360, [&] { ++refreshes; }, [] {});
  });
  ctx->cancel();
  ticker.join();
  EXPECT_EQ(refreshes, 0);
}

}  // namespace
}  // namespace vesk
