// Answers no real service would give (wrong types, huge or endless bodies, deep nesting, slow
// replies): the client neither crashes nor touches the journal of a running connection.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "e2e/e2e_fixture.hpp"

namespace vesk::e2e {
namespace {

// Sits in front of the stand-in and passes every request through, except those to a path the
// test has given an answer of its own.
class FrontServer {
 public:
  using Answer = std::function<void(httplib::Response&)>;

  explicit FrontServer(int backPort) : back_("127.0.0.1", backPort) {
    back_.set_read_timeout(10, 0);
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      if (Answer own = answerFor(req.path)) return own(res);
      httplib::Headers headers;
      for (const char* name : {"Authorization", "User-Agent", "Accept"}) {
        if (req.has_header(name)) headers.emplace(name, req.get_header_value(name));
      }
      std::unique_lock lock(backMu_);
      httplib::Result r =
          req.method == "POST"
              ? back_.Post(req.path, headers, req.body, "application/json")
              : back_.Get(req.path + (req.params.empty() ? "" : "?" + query(req)), headers);
      lock.unlock();
      if (!r) {
        res.status = 502;
        return;
      }
      res.status = r->status;
      res.set_content(r->body, r->get_header_value("Content-Type"));
    };
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~FrontServer() {
    server_.stop();
    thread_.join();
  }

  void answer(const std::string& path, Answer a) {
    std::lock_guard lock(m_);
    answers_[path] = std::move(a);
  }
  void passThrough(const std::string& path) {
    std::lock_guard lock(m_);
    answers_.erase(path);
  }
  ServiceAddress address() const {
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);
    return {base, base + "/download/windows.json"};
  }

 private:
  static std::string query(const httplib::Request& req) {
    std::string q;
    for (const auto& [k, v] : req.params) q += (q.empty() ? "" : "&") + k + "=" + v;
    return q;
  }
  Answer answerFor(const std::string& path) {
    std::lock_guard lock(m_);
    auto it = answers_.find(path);
    return it == answers_.end() ? Answer{} : it->second;
  }

  httplib::Server server_;
  std::mutex backMu_;
  httplib::Client back_;
  std::mutex m_;
  std::map<std::string, Answer> answers_;
  int port_ = 0;
  std::thread thread_;
};

FrontServer::Answer json200(std::string body) {
  return [body = std::move(body)](httplib::Response& res) {
    res.status = 200;
    res.set_content(body, "application/json");
  };
}

// The bad answers, each given to the account record, the sign-in and the update manifest.
struct BadAnswer {
  const char* name;
  FrontServer::Answer answer;
};

std::vector<BadAnswer> badAnswers() {
  return {
      {"wrong types",
       json200(R"({"email":5,"dns":"127.0.0.1","current_ip":{},"token":7,"version_code":"9",)"
               R"("url":[],"sha256":false,"subscription":{"active":"yes","plan_name":[1],)"
               R"("used_bytes":"lots","quota_bytes":{},"expires_at":12,"exhausted":null}})")},
      {"not an object", json200(R"([1,2,{"token":"x"}])")},
      {"binary garbage", json200(std::string("\x00\xff\xfe{\"\x01", 6))},
      {"huge string", json200(R"({"email":")" + std::string(48 << 20, 'a') + R"("})")},
      {"deep nesting", json200(std::string(4 << 20, '['))},
      {"endless object",
       [](httplib::Response& res) {
         res.status = 200;
         res.set_chunked_content_provider(
             "application/json", [n = 0](size_t, httplib::DataSink& sink) mutable {
               const std::string piece = n++ == 0 ? R"({"a":[)" : std::string(1 << 16, '1') + ",";
               return sink.write(piece.data(), piece.size());
             });
       }},
      {"HTML error page",
       [](httplib::Response& res) {
         res.status = 500;
         res.set_content("<html><body>Internal error</body></html>", "text/html");
       }},
      {"slower than the time limit",
       [](httplib::Response& res) {
         std::this_thread::sleep_for(4s);
         res.status = 200;
         res.set_content("{}", "application/json");
       }},
  };
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(EndToEnd, BadAnswersNeitherCrashNorLoseTheJournal) {
  FrontServer front(service.httpPort());
  service.confirmedAccount("user@example.com");
  start(front.address());
  app->Login("user@example.com", "goodpass99");
  ASSERT_TRUE(eventually([&] { return state().Me != nullptr; })) << toJson(state());
  app->Toggle();
  ASSERT_TRUE(phaseIs("on")) << toJson(state());
  const std::string journalText = readFile(journal());
  ASSERT_FALSE(journalText.empty());

  for (auto& bad : badAnswers()) {
    SCOPED_TRACE(bad.name);
    front.answer("/api/v1/me", bad.answer);
    front.answer("/download/windows.json", bad.answer);
    app->Refresh();
    app->CheckUpdate();
    const State s = state();
    EXPECT_EQ(s.Phase, "on");
    EXPECT_TRUE(s.LoggedIn);
    EXPECT_EQ(s.Update, nullptr);
    EXPECT_EQ(readFile(journal()), journalText);
    EXPECT_EQ(net.serversOf("{A}"), "127.0.0.1");
  }
  front.passThrough("/api/v1/me");
  app->Refresh();
  EXPECT_EQ(state().Me->Email, "user@example.com");

  app->Disconnect();
  expectMachineRestored();
}

TEST_F(EndToEnd, BadAnswersToSignInLeaveTheUserSignedOut) {
  FrontServer front(service.httpPort());
  start(front.address());
  for (auto& bad : badAnswers()) {
    SCOPED_TRACE(bad.name);
    front.answer("/api/v1/auth/login", bad.answer);
    app->Login("user@example.com", "goodpass99");
    const State s = state();
    EXPECT_FALSE(s.LoggedIn);
    EXPECT_FALSE(s.Busy);
    EXPECT_FALSE(s.LoginError.empty());
  }
}

}  // namespace
}  // namespace vesk::e2e
