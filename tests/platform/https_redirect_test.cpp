// Once an exchange is on https it stays there: a redirect from an https address to a plain http
// one is refused before anything is sent in the clear, also when the exchange began on http.
// Against a local TLS server whose certificate the client is told to trust, so that the refusal
// cannot be a TLS failure.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>

#include "core/account/api.hpp"
#include "platform/linux/net/http_linux.hpp"
#include "platform/local_server.hpp"
#include "platform/tls_server.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::Certificate;
using test::TlsServer;

TEST(HttpsRedirect, StaysOnHttpsAndNeverStepsDownToHttp) {
  const Certificate certificate;
  ASSERT_TRUE(certificate.made) << "the openssl tool could not make a certificate";
  TlsServer tls(certificate);
  test::LocalServer plain;
  plain.server.Get("/landing", [&](const httplib::Request& r, httplib::Response& res) {
    plain.record(r);
    res.set_content(R"({"at":"plain"})", "application/json");
  });
  tls.server.Get("/end", [](const auto&, auto& res) {
    res.set_content(R"({"at":"secure"})", "application/json");
  });
  tls.server.Get("/up",
                 [&](const auto&, auto& res) { res.set_redirect(tls.base() + "/end", 302); });
  tls.server.Get("/down",
                 [&](const auto&, auto& res) { res.set_redirect(plain.base() + "/landing", 302); });
  plain.server.Get(
      "/hop", [&](const auto&, auto& res) { res.set_redirect(plain.base() + "/landing", 302); });
  plain.server.Get("/climb",
                   [&](const auto&, auto& res) { res.set_redirect(tls.base() + "/down", 302); });

  CurlHttp http(certificate.cert().string());
  ApiClient api(&http, 5s, tls.base(), "0.3.2");
  // The certificate is trusted and redirects within https are followed...
  const auto secure = api.request("GET", "/up", std::nullopt, "");
  ASSERT_TRUE(secure.ok()) << "the TLS set-up itself fails";
  EXPECT_EQ(secure.value, nlohmann::json::parse(R"({"at":"secure"})"));
  // ...but the step down to http is not, and nothing reaches the plain server.
  EXPECT_FALSE(api.request("GET", "/down", std::nullopt, "").ok());
  EXPECT_TRUE(plain.seen().empty());

  // Started on http, the same client follows http redirects as before; but an exchange that
  // has reached https does not step back down either.
  ApiClient overHttp(&http, 5s, plain.base(), "0.3.2");
  EXPECT_FALSE(overHttp.request("GET", "/climb", std::nullopt, "").ok());
  EXPECT_TRUE(plain.seen().empty());
  EXPECT_TRUE(overHttp.request("GET", "/hop", std::nullopt, "").ok());
}

}  // namespace
}  // namespace vesk
