/*
 * Tests the update check from its parts up to the running program. The first tests cover the
 * manifest's decoding, the rule for addresses, the fetch and the snooze window as plain functions.
 * The UpdateCheck tests then start the program against a fake server, feed it manifests with
 * check, and compare its state, the events it sends and the settings file. The clock is sys.now,
 * which the tests move by hand, so no test waits for the 72 hours. A test calls start before
 * check, and calls mark before the step whose events it wants to count.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/update/update_manifest.hpp"
#include "core/update/update_snooze.hpp"
#include "unit/fakes/update_fixture.hpp"

namespace vesk {
namespace {

using test::UpdateServer;
using namespace std::chrono_literals;

// In milliseconds, the unit of sys.now and of the saved snooze moment.
constexpr std::int64_t kHour = 3'600'000;
const std::string kInstallerURL = "https://vesk.example/download/vesk-dns-setup.exe";

TEST(Manifest, DecodesMembersByTheNumberRule) {
  struct Case {
    const char* json;
    AppUpdate want;
  };
  // The expected values stand in the order of version code, version name, address, notes and
  // digest.
  const std::vector<Case> cases = {
      {R"({"version_code":7,"version_name":"0.4.0","url":"https://a/x.exe","notes":"n",
           "sha256":"AB"})",
       {7, "0.4.0", "https://a/x.exe", "n", "AB"}},
      // Numbers are truncated toward zero; a code written as text reads as 0.
      {R"({"version_code":7.9})", {7, "", "", "", ""}},
      {R"({"version_code":-7.9})", {-7, "", "", "", ""}},
      {R"({"version_code":"7","url":"https://a"})", {0, "", "https://a", "", ""}},
      // Members of another type read as empty; unknown members are ignored.
      {R"({"version_code":7,"version_name":4,"url":null,"notes":[],"sha256":{},"x":1})",
       {7, "", "", "", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeManifest(nlohmann::json::parse(c.json)), c.want) << c.json;
  }
}

TEST(Manifest, AcceptsHttpsAlwaysAndHttpOnlyWithAnHttpService) {
  struct Case {
    const char* url;
    const char* base;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"https://vesk.example/x.exe", "https://vesk.example", true},
      {"https://", "https://vesk.example", true},
      {"http://vesk.example/x.exe", "https://vesk.example", false},
      // Prefixes are compared as written: capitals are not the scheme's name here.
      {"HTTPS://vesk.example/x.exe", "https://vesk.example", false},
      {"Https://vesk.example/x.exe", "http://127.0.0.1:8787", false},
      {"HTTP://127.0.0.1/x.exe", "http://127.0.0.1:8787", false},
      {"http://127.0.0.1:8787/x.exe", "http://127.0.0.1:8787", true},
      {"http://", "http://127.0.0.1:8787", true},
      {"https://vesk.example/x.exe", "http://127.0.0.1:8787", true},
      {"http://vesk.example/x.exe", "HTTP://127.0.0.1:8787", false},
      {"ftp://vesk.example/x.exe", "http://127.0.0.1:8787", false},
      {"//vesk.example/x.exe", "https://vesk.example", false},
      {"", "http://127.0.0.1:8787", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acceptableUpdateAddress(c.url, c.base), c.ok) << c.url << " with " << c.base;
  }
}

TEST(Manifest, ApiLatestAppOffersOnlyAPositiveCodeWithAnAcceptableAddress) {
  UpdateServer server;
  const ApiClient api(&server, 15s, "https://vesk.example", "0.3.2");
  const std::string url = "https://vesk.example/download/windows.json";
  // Puts the given body behind the same address and fetches it anew, so each call is answered with
  // its own manifest.
  auto latest = [&](const std::string& body) {
    server.route(url, UpdateServer::json(200, body));
    return apiLatestApp(api, url, "https://vesk.example");
  };

  auto res = latest(test::manifestJson(7, kInstallerURL, "ab"));
  ASSERT_TRUE(res.ok());
  ASSERT_TRUE(res.value);
  EXPECT_EQ(res.value->VersionCode, 7);
  EXPECT_EQ(res.value->SHA256, "ab");

  for (const auto& body :
       {test::manifestJson(0, kInstallerURL), test::manifestJson(-1, kInstallerURL),
        test::manifestJson(7, "http://vesk.example/x.exe"),
        test::manifestJson(7, "HTTPS://vesk.example/x.exe"),
        std::string(R"({"version_code":"7","url":"https://a/x"})"), std::string("not json"),
        std::string("[7]")}) {
    res = latest(body);
    // A body that offers nothing usable, even one that is not JSON, counts as a success without a
    // value. Callers can thus tell "no update" from a failed request.
    EXPECT_TRUE(res.ok()) << body;
    EXPECT_FALSE(res.value) << body;
  }

  // The manifest is fetched without a token, with the usual headers.
  const auto sent = server.requestsTo(url).back();
  EXPECT_EQ(sent.method, "GET");
  for (const auto& h : sent.headers) EXPECT_NE(h.name, "Authorization");

  // An error status is reported as an error, unlike the bad bodies above. The body names no error
  // code, so the expected one carries the status: http_503.
  server.route(url, UpdateServer::json(503, "{}"));
  res = apiLatestApp(api, url, "https://vesk.example");
  ASSERT_TRUE(res.apiError());
  EXPECT_EQ(*res.apiError(), (APIError{503, "http_503"}));
}

TEST(Snooze, HoldsForSeventyTwoHoursOfTheSameCode) {
  // 72 hours of 3,600,000 ms each.
  constexpr std::chrono::milliseconds kWindow{259'200'000};
  constexpr std::int64_t at = 1'700'000'000'000;
  struct Case {
    std::int64_t snoozedCode, offerCode, now;
    bool snoozed;
  };
  const std::vector<Case> cases = {
      {7, 7, at, true},
      {7, 7, at + 72 * kHour - 60'000, true},  // 71 h 59 min
      {7, 7, at + 72 * kHour - 1, true},
      {7, 7, at + 72 * kHour, false},  // exactly 72 h
      {7, 8, at, false},               // another version is offered at once
      {0, 7, at, false},
      // A clock set back: the moment lies in the future, which counts as within the window.
      {7, 7, at - 30 * 24 * kHour, true},
  };
  for (const auto& c : cases) {
    // The snooze holds for the same code while now minus the snooze moment is less than the
    // window: 259,199,999 ms is still inside and 259,200,000 is not. A clock set back gives a
    // negative difference, which is inside as well.
    EXPECT_EQ(updateSnoozed(c.snoozedCode, at, c.offerCode, c.now, kWindow), c.snoozed)
        << "offer " << c.offerCode << " at +" << (c.now - at) << " ms";
  }
}

struct UpdateCheck : test::UpdateFixture {
  // Null while nothing is offered.
  std::shared_ptr<const AppUpdate> offer() { return app->GetState().Update; }
};

TEST_F(UpdateCheck, OffersANewerVersionAndClearsTheOfferForAnOlderOne) {
  start();
  std::size_t from = mark();
  check(test::manifestJson(7, kInstallerURL, "ab", "0.4.0", "notes"));
  ASSERT_TRUE(offer());
  EXPECT_EQ(*offer(), (AppUpdate{7, "0.4.0", kInstallerURL, "notes", "ab"}));
  EXPECT_FALSE(app->GetState().Snoozed);
  auto events = eventsSince(from);
  // The offer and its snoozed flag must arrive together in a single event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["update"]["versionCode"], 7);
  EXPECT_EQ(events[0]["snoozed"], false);

  // 7.9 reads as 7, which is still newer; then the running code 6 itself clears the offer.
  check(R"({"version_code":7.9,"url":")" + kInstallerURL + R"("})");
  EXPECT_EQ(offer()->VersionCode, 7);
  from = mark();
  // A manifest with the running version's code is usable but not newer, so it withdraws the offer.
  // That differs from an unusable manifest, which leaves an offer standing.
  check(test::manifestJson(build::appVersionCode, kInstallerURL));
  EXPECT_FALSE(offer());
  events = eventsSince(from);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0]["update"].is_null());
}

TEST_F(UpdateCheck, AManifestThatOffersNothingOrAFailedFetchChangesNothing) {
  start();
  // An offer of 7 comes first, so that a reply which wrongly cleared it, or wrongly put 8 in its
  // place, would show.
  check(test::manifestJson(7, kInstallerURL));
  const auto before = app->GetState();
  const std::size_t from = mark();
  for (auto reply :
       {UpdateServer::json(200, R"({"version_code":"8","url":")" + kInstallerURL + "\"}"),
        UpdateServer::json(200, test::manifestJson(8, "HTTPS://vesk.example/x.exe")),
        UpdateServer::json(200, test::manifestJson(0, kInstallerURL)),
        UpdateServer::json(200, "<html>"), UpdateServer::json(404, "{}"),
        UpdateServer::json(500, "{}"), UpdateServer::noAnswer()}) {
    server.manifest(reply);
    app->CheckUpdate();
  }
  EXPECT_EQ(eventsSince(from).size(), 0u);
  // The whole state is compared as JSON, so a change in any member it writes is caught, not just
  // one in the offer.
  EXPECT_EQ(toJson(app->GetState()), toJson(before));
}

TEST_F(UpdateCheck, ASnoozeHidesThatCodeForSeventyTwoHoursAcrossRestarts) {
  start();
  const std::int64_t at = sys.now;
  check(test::manifestJson(7, kInstallerURL));
  app->SnoozeUpdate();
  EXPECT_TRUE(app->GetState().Snoozed);
  // The exact text is checked: the theme is written along with the snoozed code and moment, and no
  // newline follows the closing brace.
  EXPECT_EQ(settingsText(),
            "{\n  \"theme\": \"system\",\n  \"update_snoozed_code\": 7,\n"
            "  \"update_snoozed_at\": " +
                std::to_string(at) + "\n}");

  sys.now = at + 72 * kHour - 60'000;  // 71 h 59 min
  // The check is repeated after the clock moves, so the flag is worked out for the new time.
  check(test::manifestJson(7, kInstallerURL));
  EXPECT_TRUE(app->GetState().Snoozed);

  // Another version is offered at once.
  check(test::manifestJson(8, kInstallerURL));
  EXPECT_EQ(offer()->VersionCode, 8);
  EXPECT_FALSE(app->GetState().Snoozed);

  // A new start reads the snooze back from the settings.
  app.reset();
  start();
  check(test::manifestJson(7, kInstallerURL));
  // Code 7 is still snoozed although 8 was offered in between, so that offer must not erase the
  // saved snooze.
  EXPECT_TRUE(app->GetState().Snoozed);
  sys.now = at + 72 * kHour;
  check(test::manifestJson(7, kInstallerURL));
  EXPECT_FALSE(app->GetState().Snoozed);
}

TEST_F(UpdateCheck, AClockSetBackKeepsTheOfferSnoozedUntilSeventyTwoHoursAfterTheSnooze) {
  start();
  const std::int64_t at = sys.now;
  check(test::manifestJson(7, kInstallerURL));
  app->SnoozeUpdate();
  // The saved moment must not follow the clock back. If the first round stored at - 100 h, the
  // window would end at at - 28 h and the second round would already find the snooze over.
  for (std::int64_t now : {at - 100 * kHour, at - 1, at + 72 * kHour - 1}) {
    sys.now = now;
    check(test::manifestJson(7, kInstallerURL));
    EXPECT_TRUE(app->GetState().Snoozed) << "at " << now - at;
  }
  sys.now = at + 72 * kHour;
  check(test::manifestJson(7, kInstallerURL));
  EXPECT_FALSE(app->GetState().Snoozed);
}

TEST_F(UpdateCheck, SnoozeWithoutAnOfferSetsSnoozedAndLeavesTheSettingsAlone) {
  start();
  // Changing the theme makes the program write its settings, which proves that saving works before
  // the test expects no write.
  app->SetTheme("cream");
  ASSERT_FALSE(settingsText().empty());
  // Gone first, so that a write of the same text would show.
  std::filesystem::remove(settingsPath(sys));
  const std::size_t from = mark();
  app->SnoozeUpdate();
  // With no offer there is no code to remember, so the snooze lives in the state alone and the
  // removed file must not come back.
  EXPECT_FALSE(std::filesystem::exists(settingsPath(sys)));
  auto events = eventsSince(from);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["snoozed"], true);

  // A check that offers nothing newer leaves Snoozed as it is.
  check(test::manifestJson(build::appVersionCode, kInstallerURL));
  EXPECT_TRUE(app->GetState().Snoozed);
}

TEST_F(UpdateCheck, ASnoozeThatCannotBeSavedStillHoldsForThisRun) {
  start();
  check(test::manifestJson(7, kInstallerURL));
  // A file where the settings folder should be: nothing can be written.
  std::filesystem::create_directories(sys.configDir);
  // The temporary stream is closed at the end of this statement, so the blocking file is in place
  // before the snooze tries to save.
  std::ofstream(sys.configDir + "/VeskDNS") << "x";
  app->SnoozeUpdate();
  // This check works the flag out again, and with nothing saved on disk the answer has to come
  // from memory.
  check(test::manifestJson(7, kInstallerURL));
  EXPECT_TRUE(app->GetState().Snoozed);
}

}  // namespace
}  // namespace vesk
