// The real HTTP and UDP clients against a service that misbehaves in every way a broken or
// hostile one could: the client stays within its time limits, its memory stays bounded, and
// the account screen shows the documented messages.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "core/account/api.hpp"
#include "core/app/app.hpp"
#include "core/dns/dnsprobe.hpp"
#include "platform/linux/net/http_linux.hpp"
#include "platform/linux/net/udp_linux.hpp"
#include "platform/local_server.hpp"
#include "platform/udp_responder.hpp"
#include "unit/fakes/fake_system.hpp"
#include "unit/fakes/recording_shell.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::LocalServer;
using test::UdpResponder;

// clang-format off
constexpr std::string_view kNoConnection = "اتصال به سرور برقرار نشد. اینترنت خود را بررسی کنید.";
constexpr std::string_view kWrongCredentials = "ایمیل یا رمز عبور درست نیست.";
constexpr std::string_view kTooManyOneMinute = "تعداد تلاش‌ها زیاد بود. یک دقیقهٔ دیگر دوباره امتحان کنید.";
constexpr std::string_view kSomethingWrong = "مشکلی پیش آمد. دوباره امتحان کنید.";
// clang-format on

constexpr std::size_t kMiB = std::size_t{1} << 20;

Millis since(Clock::time_point t) {
  return std::chrono::duration_cast<Millis>(Clock::now() - t);
}

// Peak resident memory of the process since the last reset, in bytes; 0 when the kernel does
// not tell.
std::size_t peakResident() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}
std::size_t resident() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}
// Makes the peak start again from the present.
bool resetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// Streams an object of `total` bytes whose string never closes (only a reader that keeps
// everything would want all of it), counting what the client accepted.
struct Flood {
  std::size_t total;
  std::atomic<std::size_t> sent{0};

  bool write(std::size_t at, std::size_t want, httplib::DataSink& sink) {
    std::string piece(std::min(want, std::size_t{64} << 10), 'x');
    if (at == 0) piece.replace(0, 6, "{\"s\":\"");
    if (!sink.write(piece.data(), piece.size())) return false;
    sent += piece.size();
    return true;
  }
};

struct HostileHttp : ::testing::Test {
  LocalServer srv;
  CurlHttp http;

  ApiClient client(Millis timeout) { return ApiClient(&http, timeout, srv.base(), "0.3.2"); }
};

TEST_F(HostileHttp, HundredMegabyteBodiesAreCutOffAndNeverHeldWhole) {
  Flood declared{100 * kMiB};
  Flood chunked{100 * kMiB};
  srv.server.Get("/declared", [&](const auto&, httplib::Response& res) {
    res.set_content_provider(declared.total, "application/json",
                             [&](std::size_t at, std::size_t len, httplib::DataSink& sink) {
                               return declared.write(at, len, sink);
                             });
  });
  srv.server.Get("/chunked", [&](const auto&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json",
                                     [&](std::size_t at, httplib::DataSink& sink) {
                                       if (at >= chunked.total) {
                                         sink.done();
                                         return true;
                                       }
                                       return chunked.write(at, 64 << 10, sink);
                                     });
  });
  auto api = client(10s);
  for (Flood* flood : {&declared, &chunked}) {
    const std::string path = flood == &declared ? "/declared" : "/chunked";
    const std::size_t before = resident();
    const bool measured = resetPeak();
    const auto t0 = Clock::now();
    auto res = api.request("GET", path, std::nullopt, "");
    EXPECT_LT(since(t0), 10s) << path;
    ASSERT_TRUE(res.ok()) << path;
    EXPECT_TRUE(res.value.empty()) << path;
    // The reader gave up at its cap: the rest was never even sent (socket buffers aside).
    EXPECT_LT(flood->sent.load(), 40 * kMiB) << path;
    if (measured) EXPECT_LT(peakResident(), before + 64 * kMiB) << path;
  }
}

TEST_F(HostileHttp, EndlessAndDrippingBodiesEndAtTheTimeLimit) {
  // Whitespace is never kept, so only the time limit ends it; brackets and a string that never
  // close end at the reader's cap or the limit, whichever comes first.
  const std::vector<std::pair<std::string, std::string>> endless = {
      {"/blank", std::string(4096, ' ')},
      {"/open", std::string(4096, '[')},
      {"/string", "{\"s\":\"" + std::string(4090, 'x')},
  };
  for (const auto& [path, piece] : endless) {
    srv.server.Get(path, [this, first = piece,
                          rest = piece.substr(0, 1) == "{" ? std::string(4096, 'x') : piece](
                             const auto&, auto& res) {
      res.set_chunked_content_provider(
          "application/json", [this, first, rest](std::size_t at, httplib::DataSink& sink) {
            if (srv.released(0ms)) return false;
            const std::string& p = at == 0 ? first : rest;
            return sink.write(p.data(), p.size());
          });
    });
  }
  // One byte per tenth of the limit: the answer would take one and a half times the limit.
  const std::string token = R"({"token":"abc"})";
  srv.server.Get("/drip", [&](const auto&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json",
                                     [&](std::size_t at, httplib::DataSink& sink) {
                                       if (at >= token.size() || srv.released(100ms)) return false;
                                       return sink.write(token.data() + at, 1);
                                     });
  });

  const Millis limit = 1s;
  auto api = client(limit);
  for (const std::string path : {"/blank", "/open", "/string", "/drip"}) {
    const auto t0 = Clock::now();
    auto res = api.request("GET", path, std::nullopt, "");
    const Millis took = since(t0);
    EXPECT_LT(took, limit + 1s) << path;
    ASSERT_TRUE(res.ok()) << path;  // a head came: an answer, with nothing usable in it
    EXPECT_TRUE(res.value.empty()) << path;
  }
}

TEST_F(HostileHttp, AccountAnswersOfEveryWrongShape) {
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  const std::vector<std::pair<std::string, Me>> cases = {
      // Numbers beyond every range saturate; one beyond any double loses only its own member.
      {R"({"email":"a@b.c","subscription":{"used_bytes":1e308,"quota_bytes":-1e308}})",
       [] {
         Me m;
         m.Email = "a@b.c";
         m.UsedBytes = INT64_MAX;
         m.QuotaBytes = INT64_MIN;
         return m;
       }()},
      {R"({"email":"a@b.c","subscription":{"used_bytes":1e400,"quota_bytes":5}})",
       [] {
         Me m;
         m.Email = "a@b.c";
         m.QuotaBytes = 5;
         return m;
       }()},
      {R"({"email":"a@b.c","n":123456789012345678901234567890123456789})",
       [] {
         Me m;
         m.Email = "a@b.c";
         return m;
       }()},
      // Wrong types everywhere read as empty.
      {R"({"email":["a"],"current_ip":{},"current_ip_registered":1,"dns":{"0":"1.1.1.1"},)"
       R"("subscription":{"plan_name":7,"active":"yes","expires_at":["2025-03-20T20:30:00Z"]}})",
       Me{}},
      {R"(["not","an","object"])", Me{}},
      // Deep nesting beside the members that matter.
      {"{\"x\":" + deep + ",\"email\":\"a@b.c\"}",
       [] {
         Me m;
         m.Email = "a@b.c";
         return m;
       }()},
      // Nesting beyond the reader's count of values is given up on as a whole.
      {"{\"x\":" + std::string(kMiB, '[') + std::string(kMiB, ']') + ",\"email\":\"a@b.c\"}", Me{}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    srv.server.Get("/" + std::to_string(i) + "/api/v1/me",
                   [body = cases[i].first](const auto&, auto& res) {
                     res.set_content(body, "application/json");
                   });
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ApiClient api(&http, 5s, srv.base() + "/" + std::to_string(i), "0.3.2");
    auto res = api.apiMe("tok");
    ASSERT_TRUE(res.ok()) << i;
    EXPECT_EQ(res.value, cases[i].second) << i;
  }
}

// The real client with the service's address pointed at the local server, and no update
// manifest, so the program's own requests meet only the case under test.
class Rebased : public Http {
 public:
  void setBase(std::string base) {
    std::lock_guard lock(m_);
    base_ = std::move(base);
  }
  HttpResult send(const HttpRequest& request, const HttpBodySink& sink) override {
    if (request.url == build::manifestURL) return {};
    HttpRequest r = request;
    if (r.url.rfind(build::apiBase, 0) == 0) {
      std::lock_guard lock(m_);
      r.url = base_ + r.url.substr(build::apiBase.size());
    }
    return real_.send(r, sink);
  }

 private:
  std::mutex m_;
  std::string base_;
  CurlHttp real_;
};

TEST(HostileService, SignInShowsTheDocumentedMessageWithinTheLimit) {
  LocalServer srv;
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  struct Case {
    std::string name;
    std::function<void(const httplib::Request&, httplib::Response&)> handler;
    std::string_view message;
  };
  auto json = [](int status, std::string body) {
    return [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    };
  };
  auto redirect = [](std::string to) {
    return [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to, 302); };
  };
  const std::string base = srv.base();
  const std::vector<Case> cases = {
      {"silent", [&](const auto&, auto&) { srv.released(3s); }, kNoConnection},
      {"drip",
       [&](const auto&, httplib::Response& res) {
         res.set_chunked_content_provider("application/json",
                                          [&](std::size_t at, httplib::DataSink& sink) {
                                            const std::string body = R"({"token":"abc"})";
                                            if (at >= body.size() || srv.released(200ms))
                                              return false;
                                            return sink.write(body.data() + at, 1);
                                          });
       },
       kSomethingWrong},
      {"huge", json(200, "{\"token\":\"" + std::string(40 * kMiB, 't') + "\"}"), kSomethingWrong},
      {"token-number", json(200, R"({"token":5})"), kSomethingWrong},
      {"token-list", json(200, R"({"token":["abc"]})"), kSomethingWrong},
      {"array", json(200, R"([{"token":"abc"}])"), kSomethingWrong},
      {"kind-object", json(401, R"({"error":{"kind":"unauthorized"}})"), kWrongCredentials},
      {"kind-huge-number", json(429, R"({"error":1e400})"), kTooManyOneMinute},
      {"deep", json(401, "{\"x\":" + deep + ",\"error\":\"unauthorized\"}"), kWrongCredentials},
      {"status-beyond", json(999, R"({"error":"x"})"), kSomethingWrong},
      {"to-file", redirect("file:///etc/passwd"), kNoConnection},
      {"to-ftp", redirect("ftp://127.0.0.1/x"), kNoConnection},
      {"to-gopher", redirect("gopher://127.0.0.1/x"), kNoConnection},
      {"to-data", redirect("data:application/json,{\"token\":\"abc\"}"), kNoConnection},
      {"loop", redirect(base + "/loop/api/v1/auth/login"), kNoConnection},
  };
  for (const auto& c : cases) {
    srv.server.Post("/" + c.name + "/api/v1/auth/login", c.handler);
    srv.server.Get("/" + c.name + "/api/v1/auth/login", c.handler);
  }

  test::TempDir dir;
  test::FakeSystem sys;
  sys.configDir = (dir.path() / "config").string();
  sys.temp = dir.str();
  Rebased http;
  test::RecordingShell shell;
  Timings timings;
  timings.tick = 1h;
  timings.requestTimeout = 1s;
  App app(Ports{&http, nullptr, nullptr, &sys, nullptr}, timings);
  app.startup(shell);

  for (const auto& c : cases) {
    http.setBase(base + "/" + c.name);
    const auto t0 = Clock::now();
    app.Login("a@b.c", "password1");
    EXPECT_LT(since(t0), timings.requestTimeout + 1s) << c.name;
    const State st = app.GetState();
    EXPECT_EQ(st.LoginError, c.message) << c.name;
    EXPECT_FALSE(st.Busy) << c.name;
    EXPECT_FALSE(st.LoggedIn) << c.name;
  }
  srv.release();
}

// DNS servers that flood the probe or answer with garbage: the probe gives up within its time
// limit and never counts a reply that is not one.
TEST(HostileDns, FloodsAndGarbageFailWithinTheLimit) {
  std::mt19937 rng(7);
  auto garbage = [&](std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  struct Case {
    const char* what;
    UdpResponder::Answer answer;
  };
  const std::vector<Case> cases = {
      {"a thousand datagrams of noise",
       [&](const std::string&) {
         std::vector<std::string> out;
         for (int i = 0; i < 1000; ++i) out.push_back(garbage(1 + i % 1400));
         return out;
       }},
      {"empty datagrams", [](const std::string&) { return std::vector<std::string>(200); }},
      {"the query's ID on eleven bytes",
       [](const std::string& q) { return std::vector<std::string>(100, q.substr(0, 11)); }},
      {"foreign IDs, then the answer",
       [](const std::string& q) {
         std::vector<std::string> out;
         for (int i = 1; i < 500; ++i) {
           std::string wrong = q;
           wrong[0] = static_cast<char>(q[0] ^ (i >> 8 | 1));
           wrong[1] = static_cast<char>(q[1] ^ i);
           out.push_back(wrong);
         }
         out.push_back(q);
         return out;
       }},
  };
  const Millis limit = 300ms;
  for (const auto& c : cases) {
    UdpResponder server(c.answer);
    LinuxUdp udp;
    const auto t0 = Clock::now();
    EXPECT_EQ(dnsProbe(udp, "127.0.0.1", limit, server.port()), -1) << c.what;
    EXPECT_LT(since(t0), limit + 500ms) << c.what;
    // A pass over three such servers costs at most three limits.
    const auto t1 = Clock::now();
    EXPECT_EQ(probePass(udp, {"127.0.0.1", "127.0.0.1", "127.0.0.1"}, limit, server.port()), -1)
        << c.what;
    EXPECT_LT(since(t1), 3 * limit + 500ms) << c.what;
  }

  // A reply larger than any DNS message over UDP still counts when it echoes the ID.
  UdpResponder big(
      [&](const std::string& q) { return std::vector<std::string>{q + garbage(60000)}; });
  LinuxUdp udp;
  EXPECT_GE(dnsProbe(udp, "127.0.0.1", limit, big.port()), 1);
}

}  // namespace
}  // namespace vesk
