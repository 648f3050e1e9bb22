// The small HTTP server that the Windows build serves with, run here on the loopback and asked
// with cpp-httplib's client: what the routes rely on from cpp-httplib must hold for it too.
#include "mini_http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <stdexcept>
#include <thread>

namespace vesk::devservice::minihttp {
namespace {

class MiniHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.set_pre_routing_handler([](const Request& req, Response& res) {
      if (req.path != "/blocked") return Server::HandlerResponse::Unhandled;
      res.status = 403;
      return Server::HandlerResponse::Handled;
    });
    server_.Get("/echo", [](const Request& req, Response& res) {
      res.set_content(
          req.get_param_value("q") + "|" + req.get_header_value("x-probe") + "|" + req.remote_addr,
          "text/plain");
    });
    server_.Post("/echo", [](const Request& req, Response& res) {
      res.set_content(req.method + ":" + req.body, "text/plain");
    });
    server_.Get("/refuse", [](const Request&, Response& res) { res.status = 422; });
    server_.Get("/throw", [](const Request&, Response&) { throw std::runtime_error("boom"); });
    server_.set_error_handler([](const Request&, Response& res) {
      if (res.body.empty()) res.set_content("error " + std::to_string(res.status), "text/plain");
    });
    server_.set_logger([this](const Request& req, const Response& res) {
      logged_.push_back(req.method + " " + req.path + " " + std::to_string(res.status));
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  Server server_;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::string> logged_;  // written by the connection threads, read after TearDown
};

TEST_F(MiniHttpTest, AnswersAsTheRoutesExpect) {
  httplib::Client client("127.0.0.1", port_);
  client.set_keep_alive(true);
  client.set_url_encode(false);  // the paths below go as written
  struct Case {
    const char* what;
    std::string path;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"query decoded, + as a space", "/echo?q=a%2Bb+c%20d&other=1", 200,
       "a+b c d|probe|127.0.0.1"},
      {"unknown path", "/nothing", 404, "error 404"},
      {"status set by the handler", "/refuse", 422, "error 422"},
      {"pre-routing answer", "/blocked", 403, "error 403"},
      {"handler that throws", "/throw", 500, "error 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto res = client.Get(c.path, httplib::Headers{{"X-Probe", "probe"}});
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
  }
  const auto posted = client.Post("/echo", std::string(100000, 'x'), "application/json");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, "POST:" + std::string(100000, 'x'));
  const auto head = client.Head("/echo");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
}

TEST_F(MiniHttpTest, KeepsTheConnectionAndEndsItOnStop) {
  httplib::Client client("127.0.0.1", port_);
  client.set_keep_alive(true);
  std::string peers;
  for (int i = 0; i < 3; ++i) {
    const auto res = client.Get("/echo?q=" + std::to_string(i));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Connection"), "Keep-Alive");
  }
  // An idle kept-alive connection must not hold up the server's stop.
  const auto before = std::chrono::steady_clock::now();
  TearDown();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(logged_.size(), 3u);
}

TEST_F(MiniHttpTest, RefusesAChunkedBody) {
  httplib::Client client("127.0.0.1", port_);
  const auto res = client.Post(
      "/echo",
      [](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) sink.write("abc", 3);
        sink.done();
        return true;
      },
      "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 411);
}

}  // namespace
}  // namespace vesk::devservice::minihttp
