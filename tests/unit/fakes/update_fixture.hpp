#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.hpp"
#include "core/app/app.hpp"
#include "core/ports/http.hpp"
#include "fake_system.hpp"
#include "openssl_sha256.hpp"
#include "recording_shell.hpp"

namespace vesk::test {

// Serves the update manifest and installers by URL and records every request. A body arrives
// in the chunks given, after a head that declares their total length unless told otherwise.
class UpdateServer : public Http {
 public:
  static constexpr std::int64_t kChunksTotal = -2;

  struct Reply {
    HttpResult::Outcome outcome = HttpResult::Outcome::Answered;
    int status = 200;
    std::vector<std::string> chunks;
    std::int64_t declared = kChunksTotal;  // -1: no declared length
    bool complete = true;                  // false: the body is cut off after the chunks
    std::function<void()> afterFirstChunk;
  };

  static Reply json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.chunks = {std::move(body)};
    return r;
  }
  static Reply noAnswer() {
    Reply r;
    r.outcome = HttpResult::Outcome::NoAnswer;
    return r;
  }

  void route(const std::string& url, Reply reply) {
    std::lock_guard lock(m_);
    routes_[url] = std::move(reply);
  }
  void manifest(Reply reply) { route(std::string(build::manifestURL), std::move(reply)); }

  HttpResult send(const HttpRequest& request, const HttpBodySink& sink) override {
    Reply reply = json(404, "");
    {
      std::lock_guard lock(m_);
      requests_.push_back(request);
      if (auto it = routes_.find(request.url); it != routes_.end()) reply = it->second;
    }
    HttpResult result{reply.outcome, reply.status, "", false};
    if (reply.outcome != HttpResult::Outcome::Answered) return result;
    std::int64_t total = 0;
    for (const auto& c : reply.chunks) total += static_cast<std::int64_t>(c.size());
    const HttpHead head{reply.status, reply.declared == kChunksTotal ? total : reply.declared};
    if (request.onHead && !request.onHead(head)) return result;
    for (std::size_t i = 0; i < reply.chunks.size(); ++i) {
      if (!sink(reply.chunks[i])) return result;
      if (i == 0 && reply.afterFirstChunk) reply.afterFirstChunk();
    }
    result.bodyComplete = reply.complete;
    return result;
  }

  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(m_);
    return requests_;
  }
  std::vector<HttpRequest> requestsTo(const std::string& url) const {
    std::vector<HttpRequest> out;
    for (auto& r : requests()) {
      if (r.url == url) out.push_back(r);
    }
    return out;
  }

 private:
  mutable std::mutex m_;
  std::map<std::string, Reply> routes_;
  std::vector<HttpRequest> requests_;
};

// A manifest as the service writes it.
inline std::string manifestJson(std::int64_t code, const std::string& url,
                                const std::string& sha256 = "", const std::string& name = "0.4.0",
                                const std::string& notes = "") {
  return nlohmann::json{{"version_code", code},
                        {"version_name", name},
                        {"url", url},
                        {"notes", notes},
                        {"sha256", sha256}}
      .dump();
}

// An App started against the UpdateServer, with short timings, a real SHA-256 and a clock of
// the test's choosing. The check that startup runs finds no manifest, so each test starts from
// the initial state and runs its own checks.
struct UpdateFixture : ::testing::Test {
  TempDir dir;
  FakeSystem sys;
  RecordingShell shell;
  UpdateServer server;
  Timings timings;
  std::unique_ptr<App> app;

  UpdateFixture() {
    sys.configDir = (dir.path() / "config").string();
    sys.temp = (dir.path() / "tmp").string();
    std::filesystem::create_directories(sys.temp);
    sys.sha256 = [] { return std::make_unique<OpenSslSha256>(); };
    timings.tick = std::chrono::hours(1);
    timings.quitDelay = std::chrono::milliseconds(20);
    timings.downloadTimeout = std::chrono::milliseconds(1500);
  }
  ~UpdateFixture() override { app.reset(); }

  void start() {
    server.manifest(UpdateServer::noAnswer());
    const std::size_t before = server.requestsTo(manifestURL()).size();
    app = std::make_unique<App>(Ports{&server, nullptr, nullptr, &sys}, timings);
    app->startup(shell);
    // The server picks a reply as it records a request, so from here on the startup check can
    // only fail: it changes nothing.
    ASSERT_TRUE(eventually([&] { return server.requestsTo(manifestURL()).size() > before; }));
  }

  static std::string manifestURL() { return std::string(build::manifestURL); }

  // Runs one check against this manifest, on the test's thread.
  void check(const std::string& manifest) {
    server.manifest(UpdateServer::json(200, manifest));
    app->CheckUpdate();
  }

  std::string settingsText() {
    std::ifstream in(sys.configDir + "/VeskDNS/settings.json", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::size_t mark() { return shell.events().size(); }

  // The events since `from`, decoded.
  std::vector<nlohmann::json> eventsSince(std::size_t from) {
    std::vector<nlohmann::json> out;
    const auto events = shell.events();
    for (std::size_t i = from; i < events.size(); ++i) {
      EXPECT_EQ(events[i].name, "state");
      out.push_back(nlohmann::json::parse(events[i].json));
    }
    return out;
  }

  static bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
};

}  // namespace vesk::test
