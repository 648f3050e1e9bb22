/*
 * Checks how JSON account answers become a Me value, how RFC 3339 text becomes Unix milliseconds,
 * and what the account endpoints send and return. The DecodeMe tests hand parsed JSON straight to
 * decodeMe and compare the result with a Me built by hand, or with single fields. The endpoint
 * tests run a real ApiClient over a fake HTTP layer that records requests and plays back a chosen
 * reply, so a check covers the path from method call to request, or from reply to result.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/account/api.hpp"
#include "core/time/rfc3339.hpp"
#include "unit/fakes/fake_http.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

// The text must itself be valid JSON: nlohmann's parse throws on malformed input, so a typo in a
// test's literal shows up as an exception and not as a decoding result.
Me decode(const std::string& json) {
  return decodeMe(nlohmann::json::parse(json));
}

TEST(DecodeMe, FullAccount) {
  const Me me = decode(R"({
    "email": "a@b.ir", "current_ip": "5.6.7.8", "current_ip_registered": true,
    "dns": ["10.0.0.1", "10.0.0.2"],
    "subscription": {"plan_name": "طلایی", "active": true, "exhausted": false,
                     "used_bytes": 1073741824, "quota_bytes": 5368709120,
                     "expires_at": "2025-03-20T20:30:00Z"},
    "unknown": {"ignored": true}})");
  // Fields not set here keep their defaults, so the comparison also expects "exhausted": false to
  // match the default and the unknown member to leave no trace.
  Me want;
  want.Email = "a@b.ir";
  want.CurrentIP = "5.6.7.8";
  want.CurrentIPRegistered = true;
  want.DNS = {"10.0.0.1", "10.0.0.2"};
  want.PlanName = "طلایی";
  want.Active = true;
  want.UsedBytes = 1073741824;
  want.QuotaBytes = 5368709120;
  // 20:30 UTC is midnight in Tehran at +03:30, so the Jalali date is already the first day of
  // 1404.
  want.ExpiresAt = 1742502600000;
  want.ExpiresJalali = "1404/01/01";
  EXPECT_EQ(me, want);
}

TEST(DecodeMe, WrongTypesReadAsEmptyAndNeverFail) {
  const Me me = decode(R"({
    "email": 5, "current_ip": null, "current_ip_registered": "true",
    "dns": ["1.1.1.1", 53, {"ip": "x"}, null, "8.8.8.8"],
    "subscription": {"plan_name": ["x"], "active": 1, "exhausted": "yes",
                     "used_bytes": "100", "quota_bytes": "10", "expires_at": 1742502600}})");
  // Only the text entries of "dns" survive, in their order. The numeric "expires_at" is not taken
  // as a timestamp, so both expiry fields stay at their defaults.
  Me want;
  want.DNS = {"1.1.1.1", "8.8.8.8"};
  want.QuotaBytes = 0;  // a quota of the wrong type is a quota of nothing
  EXPECT_EQ(me, want);

  EXPECT_EQ(decode(R"({"dns":"1.1.1.1"})").DNS, StringList{});
  EXPECT_EQ(decode("{}"), Me{});
}

TEST(DecodeMe, NoSubscriptionLeavesItsFieldsEmptyAndKeepsTheRest) {
  // Each variant brings its own leading comma, so the empty one still gives valid JSON with the
  // member absent. The array variant shows that an object inside a list is not searched for a
  // plan.
  for (const char* sub : {"", R"(,"subscription":null)", R"(,"subscription":"gold")",
                          R"(,"subscription":[{"plan_name":"x"}])"}) {
    const Me me = decode(std::string(R"({"email":"e@x.y","dns":["9.9.9.9"],"current_ip":"1.2.3.4",)"
                                     R"("current_ip_registered":true)") +
                         sub + "}");
    EXPECT_EQ(me.Email, "e@x.y");
    EXPECT_EQ(me.DNS, StringList{"9.9.9.9"});
    EXPECT_EQ(me.CurrentIP, "1.2.3.4");
    EXPECT_TRUE(me.CurrentIPRegistered);
    EXPECT_EQ(me.PlanName, "");
    EXPECT_FALSE(me.Active);
    EXPECT_FALSE(me.Exhausted);
    EXPECT_EQ(me.UsedBytes, 0);
    // No value differs from zero here: a missing quota has no value, while one of the wrong type
    // reads as 0.
    EXPECT_FALSE(me.QuotaBytes.has_value());
    EXPECT_EQ(me.ExpiresAt, 0);
    EXPECT_EQ(me.ExpiresJalali, "");
  }
}

TEST(DecodeMe, QuotaAndNumberRules) {
  struct Case {
    std::string member;  // inside "subscription"
    std::optional<std::int64_t> quota;
    std::int64_t used;
  };
  // An absent or null quota gives no value, and any other non-number gives 0. Fractions are cut
  // toward zero, so -2.9 becomes -2. Numbers outside the signed 64-bit range stop at its ends:
  // 18446744073709551615 is 2^64 - 1 and reads as INT64_MAX.
  const Case cases[] = {
      {R"("used_bytes":0)", std::nullopt, 0},
      {R"("quota_bytes":null)", std::nullopt, 0},
      {R"("quota_bytes":5368709120)", 5368709120, 0},
      {R"("quota_bytes":1.9,"used_bytes":2.9)", 1, 2},
      {R"("quota_bytes":-1.9,"used_bytes":-2.9)", -1, -2},
      {R"("quota_bytes":"10")", 0, 0},
      {R"("quota_bytes":true)", 0, 0},
      {R"("quota_bytes":[])", 0, 0},
      {R"("quota_bytes":{})", 0, 0},
      {R"("quota_bytes":1e30,"used_bytes":-1e30)", INT64_MAX, INT64_MIN},
      {R"("quota_bytes":18446744073709551615,"used_bytes":9223372036854775807)", INT64_MAX,
       INT64_MAX},
      {R"("used_bytes":"100")", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const Me me = decode(R"({"subscription":{)" + c.member + "}}");
    EXPECT_EQ(me.QuotaBytes, c.quota) << c.member;
    EXPECT_EQ(me.UsedBytes, c.used) << c.member;
  }
}

TEST(DecodeMe, ExpiryInTehranCalendar) {
  struct Case {
    std::string at;
    std::int64_t millis;
    std::string jalali;
  };
  // The first two rows name the same instant, since 00:00 at +03:30 is 20:30 UTC the day before.
  // The third lies just before Tehran's midnight: its fraction is cut to 999 ms, not rounded up,
  // which would move the date to the next year. In the fourth the negative offset is added,
  // 16:59:59 + 3:30 = 20:29:59 UTC. Unreadable text gives 0 and no date.
  const Case cases[] = {
      {"2025-03-20T20:30:00Z", 1742502600000, "1404/01/01"},
      {"2025-03-21T00:00:00+03:30", 1742502600000, "1404/01/01"},
      {"2025-03-20T20:29:59.999999999Z", 1742502599999, "1403/12/30"},
      {"2025-03-20T16:59:59-03:30", 1742502599000, "1403/12/30"},
      {"not a date", 0, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    const Me me = decode(R"({"subscription":{"expires_at":")" + c.at + "\"}}");
    EXPECT_EQ(me.ExpiresAt, c.millis) << c.at;
    EXPECT_EQ(me.ExpiresJalali, c.jalali) << c.at;
  }
}

TEST(Rfc3339, StrictFormWithOffsetsAndFractions) {
  // The whole text must match, so a trailing blank or a leading sign is refused. Days are checked
  // against the month and leap year: 29 February passes in 2024 but not in 2025. Second 60 is
  // refused too, even though RFC 3339 allows it for leap seconds.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:00.5Z", 500},
      {"1970-01-01T00:00:00.123456Z", 123},
      {"1970-01-01T03:30:00+03:30", 0},
      {"1969-12-31T23:59:59.9Z", -100},  // below a millisecond dropped toward the past
      {"2024-02-29T12:00:00Z", 1709208000000},
      {"9999-12-31T23:59:59Z", 253402300799000},
      {"2025-03-20t20:30:00Z", std::nullopt},  // lower-case t
      {"2025-03-20T20:30:00z", std::nullopt},
      {"2025-03-20 20:30:00Z", std::nullopt},
      {"2025-03-20T20:30:00", std::nullopt},  // no zone
      {"2025-03-20T20:30Z", std::nullopt},
      {"2025-3-20T20:30:00Z", std::nullopt},
      {"2025-03-20T20:30:00.Z", std::nullopt},
      {"2025-03-20T20:30:00+0330", std::nullopt},
      {"2025-03-20T20:30:00+24:00", std::nullopt},
      {"2025-13-01T00:00:00Z", std::nullopt},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-04-31T00:00:00Z", std::nullopt},
      {"2025-03-20T24:00:00Z", std::nullopt},
      {"2025-03-20T23:60:00Z", std::nullopt},
      {"2025-03-20T23:59:60Z", std::nullopt},
      {"2025-03-20T20:30:00Z ", std::nullopt},
      {"+2025-03-20T20:30:00Z", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseRfc3339Millis(text), want) << text;
}

struct EndpointFixture : ::testing::Test {
  test::FakeHttp http;
  // Must stay declared after http: the client holds its address, and members are built in
  // declaration order and destroyed in reverse.
  ApiClient api{&http, 15s, "https://svc.test", "0.3.2"};

  void reply(int status, std::string body) {
    // Captures by copy because the handler runs during a later API call, when reply's parameters
    // are gone. One reply can serve several calls.
    http.respond([=](const HttpRequest&) { return test::FakeHttp::json(status, body); });
  }
};

TEST_F(EndpointFixture, EachCallsItsPathWithItsBodyAndToken) {
  api.apiLogin("A@b.c", "pw");
  api.apiVerify("a@b.c", "123456");
  api.apiLogout("tok");
  api.apiRegisterIP("tok");
  api.apiMe("tok");
  const auto sent = http.requests();
  // Stops the test on a mismatch, as the lines below index all five requests.
  ASSERT_EQ(sent.size(), 5u);
  // Flattens a request into one string. "-" marks a request without a body, and a missing
  // Authorization header leaves a trailing blank, which the login and verify expectations
  // therefore include.
  auto line = [](const HttpRequest& r) {
    std::string auth;
    for (const auto& h : r.headers) {
      if (h.name == "Authorization") auth = h.value;
    }
    return r.method + " " + r.url + " " + r.body.value_or("-") + " " + auth;
  };
  EXPECT_EQ(line(sent[0]),
            R"(POST https://svc.test/api/v1/auth/login {"email":"A@b.c","password":"pw"} )");
  // "code" precedes "email" although the arguments come the other way round: the body's members
  // are written in key order.
  EXPECT_EQ(line(sent[1]),
            R"(POST https://svc.test/api/v1/auth/verify {"code":"123456","email":"a@b.c"} )");
  EXPECT_EQ(line(sent[2]), "POST https://svc.test/api/v1/auth/logout - Bearer tok");
  EXPECT_EQ(line(sent[3]), "POST https://svc.test/api/v1/me/ip - Bearer tok");
  EXPECT_EQ(line(sent[4]), "GET https://svc.test/api/v1/me - Bearer tok");
}

TEST_F(EndpointFixture, TokenMustBeNonEmptyText) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"token":"abc"})", "abc"}, {"{}", ""}, {R"({"token":""})", ""}, {R"({"token":42})", ""},
      {R"({"token":null})", ""},     {"", ""},
  };
  for (const auto& [body, token] : cases) {
    reply(200, body);
    for (auto res : {api.apiLogin("e", "p"), api.apiVerify("e", "123456")}) {
      if (token.empty()) {
        ASSERT_NE(res.apiError(), nullptr) << body;
        // The server said 200, but without a usable token the call reports a failure with code 500
        // of its own.
        EXPECT_EQ(*res.apiError(), (APIError{500, "no_token"}));
      } else {
        EXPECT_TRUE(res.ok());
        EXPECT_EQ(res.value, token);
      }
    }
  }
  // An error status wins over the body: the token beside the error is not accepted.
  reply(403, R"({"error":"email_unverified","token":"abc"})");
  EXPECT_EQ(*api.apiLogin("e", "p").apiError(), (APIError{403, "email_unverified"}));
}

TEST_F(EndpointFixture, RegisterIpAndMePassErrorsAndToleratePoorAnswers) {
  // A success with no body still counts as registered; only the address is unknown and comes back
  // empty.
  reply(200, "");
  auto ip = api.apiRegisterIP("tok");
  EXPECT_TRUE(ip.ok());
  EXPECT_EQ(ip.value, "");
  reply(200, R"({"ip":"5.6.7.8"})");
  EXPECT_EQ(api.apiRegisterIP("tok").value, "5.6.7.8");
  reply(409, R"({"error":"foreign_ip"})");
  EXPECT_EQ(*api.apiRegisterIP("tok").apiError(), (APIError{409, "foreign_ip"}));

  // A list where an object belongs reads as an empty account, not as an error.
  reply(200, "[1,2]");
  auto me = api.apiMe("tok");
  ASSERT_TRUE(me.ok());
  EXPECT_EQ(me.value, Me{});
  reply(401, R"({"error":"unauthorized"})");
  EXPECT_EQ(*api.apiMe("tok").apiError(), (APIError{401, "unauthorized"}));
}

}  // namespace
}  // namespace vesk
