// Calls of the request layer share their connection: it takes the first JSON value of an answer
// and lets the rest of the body go by, so that each transfer ends as the server framed it and
// the next call needs no new TCP and TLS handshake. Over TLS, against a local server whose
// certificate the client is told to trust; the server tells connections apart by their port.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core/account/api.hpp"
#include "core/account/api_json.hpp"
#include "platform/linux/net/http_linux.hpp"
#include "platform/tls_server.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

TEST(HttpsConnection, CallsShareOneConnectionUnlessAnAnswerRunsPastTheCap) {
  const test::Certificate certificate;
  ASSERT_TRUE(certificate.made) << "the openssl tool could not make a certificate";
  test::TlsServer tls(certificate);
  tls.server.set_keep_alive_max_count(1000);

  struct Case {
    std::string name;
    int status;
    std::string body;
    APIError error;       // Code 0: success with {"n":1}
    bool sameConnection;  // the second call goes over the first call's connection
  };
  const std::string object = R"({"n":1})";
  const std::vector<Case> cases = {
      {"an empty body", 200, "", {}, true},
      {"the object alone", 200, object, {}, true},
      {"the object and a line break", 200, object + "\n", {}, true},
      {"the object and much more", 200, object + std::string(300'000, ' ') + "garbage", {}, true},
      {"an error page",
       502,
       "<html>" + std::string(100'000, '-') + "</html>",
       {502, "http_502"},
       true},
      // Within the cap the rest is read and dropped; beyond it the reading stops there, and the
      // connection goes with it.
      {"the object and more than the cap",
       200,
       object + std::string(FirstObjectReader::kMaxBytes + (1 << 20), ' '),
       {},
       false},
  };

  std::mutex m;
  std::vector<int> ports;  // the client's port of every request, in order
  for (std::size_t i = 0; i < cases.size(); ++i) {
    tls.server.Get("/case/" + std::to_string(i),
                   [&, c = cases[i]](const httplib::Request& r, httplib::Response& res) {
                     {
                       std::lock_guard lock(m);
                       ports.push_back(r.remote_port);
                     }
                     res.status = c.status;
                     res.set_content(c.body, "application/json");
                   });
  }

  CurlHttp http(certificate.cert().string());
  ApiClient api(&http, 10s, tls.base(), "0.3.2");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    for (int call = 0; call < 2; ++call) {
      const auto res = api.request("GET", "/case/" + std::to_string(i), std::nullopt, "");
      if (c.error.Code == 0) {
        ASSERT_TRUE(res.ok()) << c.name;
        const nlohmann::json expected =
            c.body.empty() ? nlohmann::json::object() : nlohmann::json{{"n", 1}};
        EXPECT_EQ(res.value, expected) << c.name;
      } else {
        ASSERT_NE(res.apiError(), nullptr) << c.name;
        EXPECT_EQ(*res.apiError(), c.error) << c.name;
      }
    }
    std::lock_guard lock(m);
    ASSERT_EQ(ports.size(), 2 * (i + 1)) << c.name;
    EXPECT_EQ(ports[2 * i] == ports[2 * i + 1], c.sameConnection) << c.name;
  }
}

TEST(HttpsConnection, ARedirectAndTheRequestAfterItShareTheConnection) {
  // The redirect's own body is read and dropped, not left to spoil the connection; the GET
  // that follows a POST over it carries no trace of the POST's body.
  const test::Certificate certificate;
  ASSERT_TRUE(certificate.made) << "the openssl tool could not make a certificate";
  test::TlsServer tls(certificate);
  std::mutex m;
  std::vector<httplib::Request> seen;
  auto record = [&](const httplib::Request& r) {
    std::lock_guard lock(m);
    seen.push_back(r);
  };
  tls.server.Post("/moved", [&](const httplib::Request& r, httplib::Response& res) {
    record(r);
    res.set_redirect("/landing", 303);
    res.set_content("<html>" + std::string(20'000, '-') + "</html>", "text/html");
  });
  tls.server.Get("/landing", [&](const httplib::Request& r, httplib::Response& res) {
    record(r);
    res.set_content(R"({"at":"landing"})", "application/json");
  });

  CurlHttp http(certificate.cert().string());
  ApiClient api(&http, 10s, tls.base(), "0.3.2");
  const auto res = api.request("POST", "/moved", TextFields{{"email", "e"}}, "");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res.value, nlohmann::json::parse(R"({"at":"landing"})"));
  std::lock_guard lock(m);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].remote_port, seen[0].remote_port);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_FALSE(seen[1].has_header("Content-Type"));
  EXPECT_FALSE(seen[1].has_header("Content-Length"));
  EXPECT_EQ(seen[1].body, "");
}

}  // namespace
}  // namespace vesk
