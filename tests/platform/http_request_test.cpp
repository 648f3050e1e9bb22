// The request layer over the platform's real HTTP client, against a local server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/account/api.hpp"
#include "platform/linux/net/http_linux.hpp"
#include "platform/local_server.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::LocalServer;

struct HttpRequestTest : ::testing::Test {
  LocalServer srv;
  CurlHttp http;

  ApiClient client(std::chrono::milliseconds timeout = 5s, std::string base = "") {
    return ApiClient(&http, timeout, base.empty() ? srv.base() : base, "0.3.2");
  }
  static std::chrono::milliseconds since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t);
  }
};

TEST_F(HttpRequestTest, StatusesAndBodiesOverTheWire) {
  struct Case {
    int status;
    std::string body, type;
    std::string object;  // on success
    APIError error;      // Code 0: success expected
  };
  const std::vector<Case> cases = {
      {401, R"({"error":"unauthorized"})", "application/json", "", {401, "unauthorized"}},
      {502, "<html>Bad gateway</html>", "text/html", "", {502, "http_502"}},
      {400, R"({"error":7})", "application/json", "", {400, "http_400"}},
      {200, "", "text/plain", "{}", {}},
      {200, "[]", "application/json", "{}", {}},
      {200, "plain", "text/plain", "{}", {}},
      {201, R"({"ip":"1.2.3.4"} and then some)", "application/json", R"({"ip":"1.2.3.4"})", {}},
      {200, R"({"error":"x"})", "application/json", R"({"error":"x"})", {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    srv.server.Get("/case/" + std::to_string(i), [c = cases[i]](const auto&, auto& res) {
      res.status = c.status;
      res.set_content(c.body, c.type.c_str());
    });
  }
  auto api = client();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto res = api.request("GET", "/case/" + std::to_string(i), std::nullopt, "");
    if (c.error.Code == 0) {
      ASSERT_TRUE(res.ok()) << i;
      EXPECT_EQ(res.value, nlohmann::json::parse(c.object)) << i;
    } else {
      ASSERT_NE(res.apiError(), nullptr) << i;
      EXPECT_EQ(*res.apiError(), c.error) << i;
    }
  }
}

TEST_F(HttpRequestTest, HeadersAreSentOnceAndOnlyWhenDue) {
  auto echo = [this](const httplib::Request& r, httplib::Response& res) {
    srv.record(r);
    res.set_content("{}", "application/json");
  };
  srv.server.Get("/api/v1/me", echo);
  srv.server.Post("/api/v1/auth/login", echo);
  srv.server.Post("/api/v1/auth/logout", echo);

  auto api = client();
  ASSERT_TRUE(api.request("GET", "/api/v1/me", std::nullopt, "").ok());
  const std::string longPassword(4000, 'p');  // big enough for a client to think of 100-continue
  ASSERT_TRUE(api.request("POST", "/api/v1/auth/login",
                          TextFields{{"email", "a@b.c"}, {"password", longPassword}}, "")
                  .ok());
  ASSERT_TRUE(api.request("POST", "/api/v1/auth/logout", std::nullopt, "tok").ok());

  const auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.get_header_value_count("Accept"), 1u);
    EXPECT_EQ(r.get_header_value("Accept"), "application/json");
    EXPECT_EQ(r.get_header_value_count("User-Agent"), 1u);
    EXPECT_EQ(r.get_header_value("User-Agent"), "VeskDNS-Windows/0.3.2");
    EXPECT_FALSE(r.has_header("Expect"));
    EXPECT_FALSE(r.has_header("Cookie"));
  }
  // GET: no body, no token.
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_FALSE(seen[0].has_header("Content-Type"));
  EXPECT_FALSE(seen[0].has_header("Authorization"));
  // POST with a body: compact JSON of known length.
  EXPECT_EQ(seen[1].get_header_value_count("Content-Type"), 1u);
  EXPECT_EQ(seen[1].get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].get_header_value("Content-Length"), std::to_string(seen[1].body.size()));
  EXPECT_FALSE(seen[1].has_header("Transfer-Encoding"));
  EXPECT_EQ(seen[1].body, R"({"email":"a@b.c","password":")" + longPassword + "\"}");
  // POST without a body: length 0, no type; the token as bearer.
  EXPECT_EQ(seen[2].get_header_value("Content-Length"), "0");
  EXPECT_FALSE(seen[2].has_header("Content-Type"));
  EXPECT_EQ(seen[2].body, "");
  EXPECT_EQ(seen[2].get_header_value_count("Authorization"), 1u);
  EXPECT_EQ(seen[2].get_header_value("Authorization"), "Bearer tok");
}

TEST_F(HttpRequestTest, PathsJoinTheBaseAndCompleteUrlsStandAlone) {
  srv.server.Get(R"(/.*)", [this](const httplib::Request& r, httplib::Response& res) {
    srv.record(r);
    res.set_content("{}", "application/json");
  });
  auto api = client(5s, srv.base() + "/base");
  ASSERT_TRUE(api.request("GET", "/api/v1/me", std::nullopt, "").ok());
  ASSERT_TRUE(api.request("GET", "HTTP-upper", std::nullopt, "").ok());
  ASSERT_TRUE(api.request("GET", srv.base() + "/manifest.json", std::nullopt, "").ok());
  const auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "/base/api/v1/me");
  EXPECT_EQ(seen[1].path, "/baseHTTP-upper");
  EXPECT_EQ(seen[2].path, "/manifest.json");

  // A "URL" that cannot be parsed is the platform's error, not an APIError.
  auto bad = api.request("GET", "httpx://[broken", std::nullopt, "");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.apiError(), nullptr);
  // An address nobody serves, or a well-formed URL of a scheme nobody speaks, is "no answer".
  for (const std::string url : {"http://127.0.0.1:1/x", "httpx://127.0.0.1/x"}) {
    auto res = api.request("GET", url, std::nullopt, "");
    ASSERT_NE(res.apiError(), nullptr) << url;
    EXPECT_EQ(*res.apiError(), (APIError{0, "network"})) << url;
  }
}

TEST_F(HttpRequestTest, RedirectsAreFollowedUpToTen) {
  srv.server.Get(R"(/hop/(\d+))", [this](const httplib::Request& r, httplib::Response& res) {
    const int left = std::stoi(r.matches[1]);
    if (left == 0) {
      res.set_content(R"({"at":"end"})", "application/json");
      return;
    }
    res.set_redirect(srv.base() + "/hop/" + std::to_string(left - 1), 302);
    res.set_content(R"({"at":"a redirect"})", "application/json");  // never read
  });
  srv.server.Get("/loop", [](const auto&, auto& res) { res.set_redirect("/loop", 301); });
  auto echo = [this](const httplib::Request& r, httplib::Response& res) {
    srv.record(r);
    res.set_content(R"({"method":")" + r.method + "\"}", "application/json");
  };
  srv.server.Get("/echo", echo);
  srv.server.Post("/echo", echo);
  srv.server.Post("/post302", [](const auto&, auto& res) { res.set_redirect("/echo", 302); });
  srv.server.Post("/post307", [](const auto&, auto& res) { res.set_redirect("/echo", 307); });

  auto api = client();
  auto ten = api.request("GET", "/hop/10", std::nullopt, "");
  ASSERT_TRUE(ten.ok());
  EXPECT_EQ(ten.value, nlohmann::json::parse(R"({"at":"end"})"));
  for (const char* path : {"/hop/11", "/loop"}) {
    auto res = api.request("GET", path, std::nullopt, "");
    ASSERT_NE(res.apiError(), nullptr) << path;
    EXPECT_EQ(*res.apiError(), (APIError{0, "network"})) << path;
  }

  // 302 turns a POST into a body-less GET; 307 keeps method and body.
  EXPECT_EQ(api.request("POST", "/post302", TextFields{{"email", "e"}}, "").value["method"], "GET");
  EXPECT_EQ(api.request("POST", "/post307", TextFields{{"email", "e"}}, "").value["method"],
            "POST");
  const auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[1].body, R"({"email":"e"})");
}

TEST_F(HttpRequestTest, APostRedirectedAsAGetLeavesItsBodyAndTypeBehind) {
  // 301, 302 and 303 turn a POST into a GET, which carries neither the body nor anything that
  // describes it; 307 and 308 repeat the POST whole.
  auto echo = [this](const httplib::Request& r, httplib::Response& res) {
    srv.record(r);
    res.set_content(R"({"method":")" + r.method + "\"}", "application/json");
  };
  srv.server.Get("/landing", echo);
  srv.server.Post("/landing", echo);
  const std::pair<int, bool> cases[] = {
      {301, false}, {302, false}, {303, false}, {307, true}, {308, true}};
  for (const auto& [code, keeps] : cases) {
    srv.server.Post("/moved/" + std::to_string(code),
                    [code = code](const auto&, auto& res) { res.set_redirect("/landing", code); });
  }

  auto api = client();
  for (const auto& [code, keeps] : cases) {
    auto res =
        api.request("POST", "/moved/" + std::to_string(code), TextFields{{"email", "e"}}, "tok");
    ASSERT_TRUE(res.ok()) << code;
    const auto seen = srv.seen();
    ASSERT_FALSE(seen.empty()) << code;
    const httplib::Request& r = seen.back();
    EXPECT_EQ(r.method, keeps ? "POST" : "GET") << code;
    EXPECT_EQ(r.body, keeps ? R"({"email":"e"})" : "") << code;
    EXPECT_EQ(r.get_header_value_count("Content-Type"), keeps ? 1u : 0u) << code;
    EXPECT_EQ(r.get_header_value("Content-Length"), keeps ? "13" : "") << code;
    EXPECT_FALSE(r.has_header("Transfer-Encoding")) << code;
    // The rest of the request is the same.
    EXPECT_EQ(r.get_header_value_count("Accept"), 1u) << code;
    EXPECT_EQ(r.get_header_value_count("User-Agent"), 1u) << code;
    EXPECT_EQ(r.get_header_value("Authorization"), "Bearer tok") << code;
  }
  EXPECT_EQ(srv.seen().size(), std::size(cases));
}

TEST_F(HttpRequestTest, RedirectsOfTheFiveKindsToHttpOnlyAndATokenStaysWithItsServer) {
  LocalServer other;
  other.server.Get("/there", [&](const httplib::Request& r, httplib::Response& res) {
    other.record(r);
    res.set_content("{}", "application/json");
  });
  srv.server.Get("/here", [this](const httplib::Request& r, httplib::Response& res) {
    srv.record(r);
    res.set_content(R"({"at":"here"})", "application/json");
  });
  srv.server.Get("/elsewhere",
                 [&](const auto&, auto& res) { res.set_redirect(other.base() + "/there", 302); });
  srv.server.Get("/near", [](const auto&, auto& res) { res.set_redirect("/here", 302); });
  // Only 301, 302, 303, 307 and 308 send the request on; any other answer is the answer.
  for (const int code : {300, 304, 305}) {
    srv.server.Get("/other/" + std::to_string(code), [code](const auto&, auto& res) {
      res.set_redirect("/here", code);
      res.set_content(R"({"at":"the redirect"})", "application/json");
    });
  }
  // A Location that is not http, or no URL at all, ends the exchange without an answer.
  const std::vector<std::string> away = {"ftp://127.0.0.1/file", "file:///etc/hostname",
                                         "httpx://[broken"};
  for (std::size_t i = 0; i < away.size(); ++i) {
    srv.server.Get("/away/" + std::to_string(i), [target = away[i]](const auto&, auto& res) {
      res.status = 302;
      res.set_header("Location", target);
    });
  }

  // A client of its own, closed before `other` stops: the server would wait out the idle
  // connection it keeps.
  CurlHttp own;
  ApiClient api(&own, 5s, srv.base(), "0.3.2");
  ASSERT_TRUE(api.request("GET", "/elsewhere", std::nullopt, "secret").ok());
  ASSERT_TRUE(api.request("GET", "/near", std::nullopt, "secret").ok());
  ASSERT_EQ(other.seen().size(), 1u);
  EXPECT_FALSE(other.seen()[0].has_header("Authorization"));
  EXPECT_EQ(other.seen()[0].get_header_value("Accept"), "application/json");
  ASSERT_EQ(srv.seen().size(), 1u);
  EXPECT_EQ(srv.seen()[0].get_header_value("Authorization"), "Bearer secret");

  for (const int code : {300, 304, 305}) {
    const auto res = api.request("GET", "/other/" + std::to_string(code), std::nullopt, "");
    ASSERT_TRUE(res.ok()) << code;
    // A 304 has no body.
    if (code != 304) EXPECT_EQ(res.value["at"], "the redirect") << code;
  }
  EXPECT_EQ(srv.seen().size(), 1u) << "a redirect of another kind was followed";

  for (std::size_t i = 0; i < away.size(); ++i) {
    const auto res = api.request("GET", "/away/" + std::to_string(i), std::nullopt, "");
    ASSERT_NE(res.apiError(), nullptr) << away[i];
    EXPECT_EQ(*res.apiError(), (APIError{0, "network"})) << away[i];
  }
}

TEST_F(HttpRequestTest, TheLimitCoversTheWholeRedirectChain) {
  // Every hop alone is well within the limit; together they are not.
  srv.server.Get(R"(/slow/(\d+))", [this](const httplib::Request& r, httplib::Response& res) {
    srv.released(300ms);
    res.set_redirect("/slow/" + std::to_string(std::stoi(r.matches[1]) + 1), 302);
  });
  const auto limit = 500ms;
  const auto t0 = Clock::now();
  auto res = client(limit).request("GET", "/slow/0", std::nullopt, "");
  ASSERT_NE(res.apiError(), nullptr);
  EXPECT_EQ(*res.apiError(), (APIError{0, "network"}));
  EXPECT_GE(since(t0), limit - 20ms);
  EXPECT_LT(since(t0), limit + 2s);
}

TEST_F(HttpRequestTest, AServerThatNeverAnswersIsNoAnswerAtTheLimit) {
  srv.server.Get("/silent", [this](const auto&, auto&) { srv.hold(); });
  const auto limit = 400ms;
  const auto t0 = Clock::now();
  auto res = client(limit).request("GET", "/silent", std::nullopt, "");
  const auto took = since(t0);
  ASSERT_NE(res.apiError(), nullptr);
  EXPECT_EQ(*res.apiError(), (APIError{0, "network"}));
  EXPECT_GE(took, limit - 20ms);
  EXPECT_LT(took, limit + 3s);
}

TEST_F(HttpRequestTest, TheLimitAlsoCoversASlowBody) {
  // The head arrives, then half an object, then nothing: the answer came, its body did not.
  for (int status : {200, 401}) {
    srv.server.Get("/stall/" + std::to_string(status), [this, status](const auto&, auto& res) {
      res.status = status;
      res.set_content_provider(100, "application/json", [this](size_t, size_t, auto& sink) {
        sink.write(R"({"error":"x","token":)", 21);
        srv.hold();
        return false;
      });
    });
  }
  const auto limit = 400ms;
  auto t0 = Clock::now();
  auto ok = client(limit).request("GET", "/stall/200", std::nullopt, "");
  EXPECT_LT(since(t0), limit + 3s);
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok.value.empty());

  t0 = Clock::now();
  auto refused = client(limit).request("GET", "/stall/401", std::nullopt, "");
  EXPECT_GE(since(t0), limit - 20ms);
  EXPECT_LT(since(t0), limit + 3s);
  ASSERT_NE(refused.apiError(), nullptr);
  EXPECT_EQ(*refused.apiError(), (APIError{401, "http_401"}));
}

TEST_F(HttpRequestTest, AnObjectWhoseBodyNeverEndsIsStillTheAnswerAtTheLimit) {
  // A whole object, then a body that never ends: the rest is read, to leave the connection fit
  // for the next call, but only until the time limit, and the object is the answer.
  srv.server.Get("/trickle", [this](const auto&, auto& res) {
    res.set_chunked_content_provider("application/json", [this](size_t, auto& sink) {
      sink.write(R"({"token":"t"})", 13);
      srv.hold();
      return false;
    });
  });
  const auto limit = 400ms;
  const auto t0 = Clock::now();
  auto res = client(limit).request("GET", "/trickle", std::nullopt, "");
  EXPECT_GE(since(t0), limit - 20ms);
  EXPECT_LT(since(t0), limit + 3s);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res.value, nlohmann::json::parse(R"({"token":"t"})"));
}

TEST_F(HttpRequestTest, OneClientServesManyTasksAtOnce) {
  srv.server.Get(R"(/n/(\d+))", [](const httplib::Request& r, httplib::Response& res) {
    res.set_content(R"({"n":")" + std::string(r.matches[1]) + "\"}", "application/json");
  });
  auto api = client();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(t * 100 + i);
        auto res = api.request("GET", "/n/" + n, std::nullopt, "");
        if (res.ok() && res.value.value("n", "") == n) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good, 80);
}

}  // namespace
}  // namespace vesk
