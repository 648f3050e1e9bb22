#include <gtest/gtest.h>

#include "core/app/app.hpp"
#include "core/app/bridge.hpp"
#include "unit/fakes/fake_system.hpp"
#include "unit/fakes/recording_shell.hpp"

namespace vesk {
namespace {

struct BridgeFixture : ::testing::Test {
  test::TempDir dir;
  test::FakeSystem sys;
  test::RecordingShell shell;
  std::unique_ptr<App> app;

  BridgeFixture() {
    sys.configDir = dir.str();
    app = std::make_unique<App>(Ports{nullptr, nullptr, nullptr, &sys});
    app->startup(shell);
  }
  std::string call(std::string_view message) {
    return handleBridgeMessage(*app, message).value_or("<none>");
  }
};

TEST_F(BridgeFixture, GetStateAnswersWithTheWholeRecord) {
  EXPECT_EQ(call(R"({"id":1,"method":"GetState","args":[]})"),
            R"({"id":1,"result":)" + toJson(app->GetState()) + "}");
  EXPECT_EQ(call(R"({"id":2,"method":"GetState"})").substr(0, 17), R"({"id":2,"result":)");
}

TEST_F(BridgeFixture, OperationsWithoutResultAnswerNullAndReachApp) {
  EXPECT_EQ(call(R"({"id":3,"method":"SetTheme","args":["dark"]})"), R"({"id":3,"result":null})");
  EXPECT_EQ(app->GetState().Theme, "dark");
  EXPECT_EQ(call(R"({"id":4,"method":"OpenSite","args":["/forgot/"]})"),
            R"({"id":4,"result":null})");
  EXPECT_EQ(shell.urls().size(), 1u);
}

TEST_F(BridgeFixture, RefusesWhatAppDoesNotBind) {
  struct Case {
    const char* message;
    const char* error;
  } cases[] = {
      {R"({"id":5,"method":"startup","args":[]})", "unknown method startup"},
      {R"({"id":5,"method":"getstate"})", "unknown method getstate"},
      {R"({"id":5,"method":7})", "method must be a string"},
      {R"({"id":5,"method":"SetTheme","args":[1]})", "SetTheme: argument 1 must be a string"},
      {R"({"id":5,"method":"SetTheme","args":[]})", "SetTheme takes 1 argument(s), got 0"},
      {R"({"id":5,"method":"ShowSignup","args":["true"]})",
       "ShowSignup: argument 1 must be a boolean"},
      {R"({"id":5,"method":"Login","args":["a","b","c"]})", "Login takes 2 argument(s), got 3"},
      {R"({"id":5,"method":"Toggle","args":{"x":1}})", "Toggle: args must be an array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.message), std::string(R"({"id":5,"error":")") + c.error + "\"}") << c.message;
  }
  EXPECT_EQ(app->GetState().Theme, "system") << "a refused call never reaches App";
}

TEST_F(BridgeFixture, UnanswerableMessagesYieldNothing) {
  for (const char* m : {"", "not json", "[]", R"({"method":"GetState"})",
                        R"({"id":"1","method":"GetState"})", R"({"id":1.5,"method":"GetState"})"}) {
    EXPECT_EQ(call(m), "<none>") << m;
  }
}

// The shells answer an immediate call on their UI thread: only a read of State, or a refusal,
// may be one. Reading a message never runs the call.
TEST_F(BridgeFixture, OnlyReadsAndRefusalsAreAnsweredAtOnce) {
  struct Case {
    const char* message;
    bool immediate;
  } cases[] = {
      {R"({"id":1,"method":"GetState"})", true},
      {R"({"id":1,"method":"GetState","args":[1]})", true},
      {R"({"id":1,"method":"Nope"})", true},
      {R"({"id":1})", true},
      {"not json", true},
      {R"({"id":1,"method":"SetTheme","args":["dark"]})", false},
      {R"({"id":1,"method":"Login","args":["a@b.c","pw"]})", false},
      {R"({"id":1,"method":"Toggle"})", false},
      {R"({"id":1,"method":"OpenSite","args":["/x"]})", false},
  };
  for (const auto& c : cases) {
    const BridgeCall read = readBridgeMessage(*app, c.message);
    EXPECT_EQ(read.immediate, c.immediate) << c.message;
  }
  EXPECT_EQ(app->GetState().Theme, "system");
  EXPECT_TRUE(shell.urls().empty());

  const BridgeCall theme =
      readBridgeMessage(*app, R"({"id":9,"method":"SetTheme","args":["dark"]})");
  EXPECT_EQ(theme.method, "SetTheme");
  EXPECT_EQ(theme.run().value_or(""), R"({"id":9,"result":null})");
  EXPECT_EQ(app->GetState().Theme, "dark");
}

TEST(BridgeEvent, Envelope) {
  EXPECT_EQ(bridgeEvent("state", R"({"a":1})"), R"({"event":"state","data":{"a":1}})");
}

}  // namespace
}  // namespace vesk
