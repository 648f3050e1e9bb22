/*
 * Covers the parts of App that need neither network nor account: filling and announcing State,
 * storing the theme, opening pages of the site, and the loop that drives periodic refreshes. Each
 * change made through the app goes into its State and, once startup has handed over a shell, out
 * as a "state" event with the whole record as JSON. The tests therefore compare three views of one
 * value: GetState(), the recorded events and the settings file. The ticker tests call runTicker
 * directly, without an App.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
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
  // Only the system port is given; the other three are null, so start-up here has to cope without
  // them.
  Ports ports() { return {nullptr, nullptr, nullptr, &sys}; }
  std::string settingsText() {
    // Binary mode keeps line ends as written, since the tests compare the text exactly. A file
    // that cannot be opened reads as empty text.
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

// The page may ask for State while startup still runs; the filled record is announced once, so
// the page never rests on the empty one.
TEST_F(AppFixture, StartupFillsInitialStateAndAnnouncesIt) {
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
  const auto events = shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "state");
  EXPECT_EQ(events[0].json, toJson(s));
  EXPECT_NE(events[0].json.find(R"("theme":"cream")"), std::string::npos);
}

TEST_F(AppFixture, UpdateChangesOneFieldAndEmitsTheWholeRecord) {
  App app(ports());
  app.startup(shell);
  const State before = app.GetState();
  // The count before the change is also the index of the next event.
  const std::size_t from = shell.events().size();
  app.update([](State& s) { s.Notice = "n"; });
  State expected = before;
  expected.Notice = "n";
  ASSERT_EQ(shell.events().size(), from + 1);
  EXPECT_EQ(shell.events()[from].name, "state");
  EXPECT_EQ(shell.events()[from].json, toJson(expected));
  EXPECT_EQ(toJson(app.GetState()), toJson(expected));
}

// The empty theme is kept as it is in the running app, and its key is left out of the file. It is
// the next start, finding no key, that turns it into "system".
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
    ASSERT_EQ(shell.events().size(), 3u);  // startup's, then one per call
    EXPECT_NE(shell.events()[2].json.find("\"theme\":\"\""), std::string::npos);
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
  // Three calls give two addresses: the one made before startup is dropped, not queued for later.
  EXPECT_EQ(shell.urls(), (std::vector<std::string>{std::string(build::apiBase) + "/forgot/",
                                                    std::string(build::apiBase)}));
}

TEST_F(AppFixture, OpenSiteOpensNothingThatCouldNameAnotherHost) {
  App app(ports());
  app.startup(shell);
  // Joined to the service's address, the first four reach another host or port; '@' and '\\'
  // are refused anywhere, '//' at the start, a path not starting with '/' at all.
  for (const char* path : {"@other.example/", ".other.example/", ":8443/", "//other.example/",
                           "/x@other.example", "/\\other.example", "\\\\other.example", "x"}) {
    // The path is appended straight after the host name, so a leading '.' would lengthen that
    // name, and '@' would turn it into user information in front of a different host.
    app.OpenSite(path);
  }
  // The streamed front() is evaluated only when the check fails, that is, when the list is not
  // empty.
  EXPECT_TRUE(shell.urls().empty()) << shell.urls().front();
  app.OpenSite("/forgot/?lang=fa#top");
  EXPECT_EQ(shell.urls(),
            std::vector<std::string>{std::string(build::apiBase) + "/forgot/?lang=fa#top"});
}

// Quick calls from several threads while each write is slow: whatever order they take, the file
// and the window end on the same theme.
TEST_F(AppFixture, SetThemeKeepsFileAndWindowOnTheSameTheme) {
  App app(ports());
  app.startup(shell);
  // Slows the lookup of the settings directory, which widens the gap in which another thread could
  // slip between writing the file and changing the State.
  sys.onConfigDir = [] { std::this_thread::sleep_for(200us); };
  const char* themes[] = {"dark", "cream", "system"};
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
      callers.emplace_back([&, t] {
        // The offset t makes callers differ at the same step: thread 0 begins with "dark", thread
        // 1 with "cream", thread 2 with "system", and thread 3 with "dark" again. Any of them may
        // win, so the checks below take the final State as the reference.
        for (int i = 0; i < 25; ++i) app.SetTheme(themes[(t + i) % 3]);
      });
    }
    for (auto& c : callers) c.join();
    const std::string theme = app.GetState().Theme;
    EXPECT_EQ(settingsText(), "{\n  \"theme\": \"" + theme + "\"\n}");
    EXPECT_NE(shell.events().back().json.find("\"theme\":\"" + theme + "\""), std::string::npos);
  }
  sys.onConfigDir = nullptr;
}

TEST(Ticker, RefreshEveryTickAndCheckAfterEveryNthRefresh) {
  auto ctx = Context::make();
  std::vector<char> log;  // 'r' refresh, 'c' check, in order
  std::atomic<int> refreshes{0};
  // The log has no lock: it relies on both callbacks running on this thread and is read only after
  // the join.
  std::thread ticker([&] {
    runTicker(
        *ctx, 1ms, 360,
        [&] {
          log.push_back('r');
          // Cancels from inside refresh 720, and the check due after that refresh is still
          // expected to run.
          if (++refreshes == 720) ctx->cancel();
        },
        [&] { log.push_back('c'); });
  });
  ticker.join();
  // Turns the log into the number of refreshes seen before each check: 360 times 'r', 'c', 360
  // times 'r', 'c' gives {360, 720}.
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

// With a tick of one hour, the join returns in time only if cancelling interrupts the wait. The
// count of zero also shows that the first refresh comes after a tick, not at once.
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
