// Once an exchange is on https it stays there: a redirect from an https address to a plain http
// one is refused before anything is sent in the clear. Against a local TLS server whose
// certificate the client is told to trust, so that the refusal cannot be a TLS failure.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/account/api.hpp"
#include "platform/linux/net/http_linux.hpp"
#include "platform/local_server.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A self-signed certificate for 127.0.0.1 in a fresh folder, made with the openssl tool.
struct Certificate {
  fs::path dir;
  Certificate() {
    char pattern[] = "/tmp/vesk-tls-XXXXXX";
    dir = ::mkdtemp(pattern);
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key().string() + "' -out '" + cert().string() + "' >/dev/null 2>&1";
    made = std::system(command.c_str()) == 0;
  }
  ~Certificate() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;
  fs::path key() const { return dir / "key.pem"; }
  fs::path cert() const { return dir / "cert.pem"; }
  bool made = false;
};

// An https server on a free loopback port, serving on its own thread.
class TlsServer {
 public:
  explicit TlsServer(const Certificate& c) : server(c.cert().c_str(), c.key().c_str()) {
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~TlsServer() {
    server.stop();
    thread_.join();
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

  httplib::SSLServer server;

 private:
  int port_ = 0;
  std::thread thread_;
};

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

  CurlHttp http(certificate.cert().string());
  ApiClient api(&http, 5s, tls.base(), "0.3.2");
  // The certificate is trusted and redirects within https are followed...
  const auto secure = api.request("GET", "/up", std::nullopt, "");
  ASSERT_TRUE(secure.ok()) << "the TLS set-up itself fails";
  EXPECT_EQ(secure.value, nlohmann::json::parse(R"({"at":"secure"})"));
  // ...but the step down to http is not, and nothing reaches the plain server.
  EXPECT_FALSE(api.request("GET", "/down", std::nullopt, "").ok());
  EXPECT_TRUE(plain.seen().empty());

  // Started on http, the same client follows http redirects as before.
  ApiClient overHttp(&http, 5s, plain.base(), "0.3.2");
  EXPECT_TRUE(overHttp.request("GET", "/hop", std::nullopt, "").ok());
}

}  // namespace
}  // namespace vesk
