// The update download over the real HTTP client against a local server: the head's declared
// length, the end of the body, and the whole flow from the button to the installer's launch.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.hpp"
#include "core/app/app.hpp"
#include "core/update/update_download.hpp"
#include "platform/linux/net/http_linux.hpp"
#include "platform/linux/system_linux.hpp"
#include "unit/fakes/forwarding_system.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// clang-format off
constexpr std::string_view kDownloadFailed = "دریافت نسخهٔ جدید انجام نشد. اینترنت را بررسی کنید و دوباره امتحان کنید.";
// download() waits for exactly this text as the sign of success, so another wording in the program
// would make it run into its time limit.
constexpr std::string_view kInstalling = "در حال نصب نسخهٔ جدید؛ برنامه چند ثانیهٔ دیگر دوباره باز می‌شود.";
// clang-format on

// An in-process server on a free loopback port with the installer's routes.
class InstallerServer {
 public:
  explicit InstallerServer(std::string file) : file_(std::move(file)) {
    server_.Get("/setup.exe", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(file_, "application/octet-stream");
    });
    // No declared length: the body comes in chunks.
    server_.Get("/chunked.exe", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream", [this](std::size_t at, httplib::DataSink& sink) {
            // `at` is the number of bytes sent so far. A file of 1,000,000 bytes goes out in 20
            // pieces of 50,000, and the call after them ends the body.
            if (at >= file_.size()) {
              sink.done();
              return true;
            }
            const std::size_t n = std::min<std::size_t>(50'000, file_.size() - at);
            return sink.write(file_.data() + at, n);
          });
    });
    // Declares the whole length and ends the connection after 60 %.
    server_.Get("/short.exe", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(file_.size(), "application/octet-stream",
                               [this](std::size_t at, std::size_t, httplib::DataSink& sink) {
                                 // For 1,000,000 bytes the first call sends 600,000; the second
                                 // finds `at` there and returns false, which drops the connection.
                                 // Multiplying before dividing matters, as 6 / 10 alone is 0 in
                                 // integers.
                                 if (at >= file_.size() * 6 / 10) return false;
                                 return sink.write(file_.data() + at, file_.size() * 6 / 10);
                               });
    });
    // Sends a little and then nothing until the test ends.
    server_.Get("/stall.exe", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(file_.size(), "application/octet-stream",
                               [this](std::size_t at, std::size_t, httplib::DataSink& sink) {
                                 if (at == 0) return sink.write(file_.data(), 1000);
                                 std::unique_lock lock(m_);
                                 // Holds the server's worker until the destructor sets the flag; a
                                 // client with a time limit gives up long before.
                                 cv_.wait(lock, [this] { return stopping_; });
                                 return false;
                               });
    });
    server_.Get("/moved.exe", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/setup.exe", 302);
    });
    server_.Get("/missing.exe", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~InstallerServer() {
    {
      // The stalled handler has to be released before the thread is joined, because the server
      // waits for its workers when it ends. Setting the flag under the lock keeps the wake-up from
      // being missed.
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    cv_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  std::string file_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stopping_ = false;
};

// The fixed seed gives the same bytes for the same length on every run. They take in all kinds of
// values, zero bytes too, so a transfer that treated the body as text would show.
std::string pattern(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

struct Fetched {
  HttpResult result;
  // Every head reported, so that the tests can count them as well as read them.
  std::vector<HttpHead> heads;
  std::string body;
};

// Runs one GET and gathers what the client reports. `wanted` is the answer to the head: false
// declines the body. The sink itself accepts every piece.
Fetched fetch(Http& http, const std::string& url, bool wanted = true,
              std::chrono::milliseconds timeout = 10s) {
  Fetched f;
  HttpRequest req;
  req.method = "GET";
  req.url = url;
  req.timeout = timeout;
  req.onHead = [&](const HttpHead& h) {
    f.heads.push_back(h);
    return wanted;
  };
  f.result = http.send(req, [&](std::string_view chunk) {
    f.body.append(chunk);
    return true;
  });
  return f;
}

TEST(CurlDownload, TellsTheDeclaredLengthBeforeTheBodyAndWhetherTheBodyEnded) {
  const std::string file = pattern(1'000'000);
  InstallerServer srv(file);
  CurlHttp http;

  Fetched f = fetch(http, srv.url("/setup.exe"));
  ASSERT_EQ(f.heads.size(), 1u);
  EXPECT_EQ(f.heads[0].status, 200);
  EXPECT_EQ(f.heads[0].contentLength, 1'000'000);
  EXPECT_TRUE(f.result.bodyComplete);
  EXPECT_EQ(f.body, file);

  // A redirect's head is not the final one.
  f = fetch(http, srv.url("/moved.exe"));
  // One head, although the server answered twice: the 302 is not reported, only the answer it led
  // to.
  ASSERT_EQ(f.heads.size(), 1u);
  EXPECT_EQ(f.heads[0].contentLength, 1'000'000);
  EXPECT_EQ(f.body, file);

  f = fetch(http, srv.url("/chunked.exe"));
  ASSERT_EQ(f.heads.size(), 1u);
  // -1 stands for a length the server did not declare.
  EXPECT_EQ(f.heads[0].contentLength, -1);
  EXPECT_TRUE(f.result.bodyComplete);
  EXPECT_EQ(f.body, file);

  // The connection ends before the declared length.
  f = fetch(http, srv.url("/short.exe"));
  // A body cut short still counts as answered, since a head did arrive. Only bodyComplete tells
  // that the end is missing.
  EXPECT_EQ(f.result.outcome, HttpResult::Outcome::Answered);
  EXPECT_FALSE(f.result.bodyComplete);
  EXPECT_LT(f.body.size(), file.size());

  // The time limit cuts the body off.
  const auto t0 = Clock::now();
  f = fetch(http, srv.url("/stall.exe"), true, 300ms);
  EXPECT_LT(Clock::now() - t0, 5s);
  EXPECT_EQ(f.result.outcome, HttpResult::Outcome::Answered);
  EXPECT_FALSE(f.result.bodyComplete);
  // What came before the limit was handed on, not dropped.
  EXPECT_EQ(f.body.size(), 1000u);

  // A body that is not wanted is never read.
  f = fetch(http, srv.url("/missing.exe"), false);
  ASSERT_EQ(f.heads.size(), 1u);
  EXPECT_EQ(f.heads[0].status, 404);
  EXPECT_EQ(f.result.outcome, HttpResult::Outcome::Answered);
  EXPECT_EQ(f.result.status, 404);
  EXPECT_TRUE(f.body.empty());
}

// The platform's services with the test's temporary folder and a recorded launch, so that
// nothing is really installed or started.
class TestSystem : public test::ForwardingSystem {
 public:
  TestSystem(System& real, std::string temp) : ForwardingSystem(real), temp_(std::move(temp)) {}
  // No variable of the tester's session reaches the program under test.
  std::string env(std::string_view) override { return {}; }
  std::string userConfigDir() override { return temp_ + "/config"; }
  std::string tempDir() override { return temp_; }
  std::string protectedExecutable() override { return "/opt/vesk/vesk-dns"; }
  std::string executablePath() override { return "/opt/vesk/vesk-dns"; }
  std::string updateDownloadRoot() override { return temp_; }
  std::optional<std::string> startInstaller(const std::string& installer,
                                            const std::string& program) override {
    // The launch may come from another thread than the one that calls launched(), so both take the
    // lock. The nullopt returned below means that the start succeeded.
    std::lock_guard lock(m_);
    launches.push_back(installer + " | " + program);
    return std::nullopt;
  }
  std::vector<std::string> launched() {
    std::lock_guard lock(m_);
    return launches;
  }

 private:
  std::string temp_;
  std::mutex m_;
  std::vector<std::string> launches;
};

// Keeps each event the program sends as parsed JSON, in order, and counts the requests to quit.
// events() returns a copy, so a test can look through it while more arrive.
class QuitCounter : public Shell {
 public:
  void emit(std::string_view, std::string json) override {
    std::lock_guard lock(m_);
    events_.push_back(nlohmann::json::parse(json));
  }
  void openURL(const std::string&) override {}
  void quit() override { ++quits; }
  std::vector<nlohmann::json> events() {
    std::lock_guard lock(m_);
    return events_;
  }
  std::atomic<int> quits{0};

 private:
  std::mutex m_;
  std::vector<nlohmann::json> events_;
};

// The real client, except that the manifest never answers: the tests place their offers
// themselves, whatever else may be listening at the build's manifest address.
class NoManifest : public Http {
 public:
  HttpResult send(const HttpRequest& request, const HttpBodySink& sink) override {
    // An empty result stands for an exchange without an answer. Requests for any other address go
    // out over the real client.
    if (request.url == build::manifestURL) return {};
    return real_.send(request, sink);
  }

 private:
  CurlHttp real_;
};

// The members depend on their order: the server needs `file`, and `sys` needs `linuxSystem` and
// `temp`. `app` uses the ones before it and comes last, so it would also be destroyed first.
struct UpdateOverHttp : ::testing::Test {
  fs::path temp =
      fs::temp_directory_path() / ("vesk-update-e2e-" + std::to_string(std::random_device{}()));
  const std::string file = pattern(3'000'000);
  InstallerServer srv{file};
  NoManifest http;
  LinuxSystem linuxSystem;
  TestSystem sys{linuxSystem, temp.string()};
  QuitCounter shell;
  Timings timings;
  std::unique_ptr<App> app;

  UpdateOverHttp() {
    fs::create_directories(temp);
    // With a tick of an hour no periodic work falls into a test. The short download limit applies
    // to the successful downloads as well as to the stalled one.
    timings.tick = 1h;
    timings.quitDelay = 10ms;
    timings.downloadTimeout = 500ms;
  }
  ~UpdateOverHttp() override {
    // The program goes first, so that nothing still writes into the folder while it is being
    // removed.
    app.reset();
    std::error_code ec;
    fs::remove_all(temp, ec);
  }

  std::string digest() {
    auto h = sys.newSha256();
    h->update(file);
    return lowerHex(*h->finish());
  }

  // Starts the program with an offer of version 7 for `url`, then presses the button and
  // waits for the end of the attempt.
  std::vector<nlohmann::json> download(const std::string& url, const std::string& sha) {
    app = std::make_unique<App>(Ports{&http, nullptr, nullptr, &sys}, timings);
    app->startup(shell);
    auto offer = std::make_shared<const AppUpdate>(AppUpdate{7, "0.4.0", url, "", sha});
    app->update([&](State& s) { s.Update = offer; });
    // Counted after startup and the offer, so the events returned are only those that follow the
    // button.
    const std::size_t from = shell.events().size();
    app->OpenUpdate();
    EXPECT_TRUE(eventually([&] {
      const auto ev = shell.events();
      if (ev.size() <= from) return false;
      const auto& last = ev.back();
      // An attempt ends either with the progress back at null, which is a failure, or with the
      // install notice. The progress in between is a number, so earlier events do not match.
      return last["updateProgress"].is_null() || last["notice"] == kInstalling;
    }));
    const auto ev = shell.events();
    return {ev.begin() + static_cast<std::ptrdiff_t>(from), ev.end()};
  }
  // Polls every 2 ms for up to 10 s. The condition is tested before the clock, so one that already
  // holds costs no wait.
  static bool eventually(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + 10s;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  fs::path folder() const { return temp / "VeskDNS-update"; }
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(UpdateOverHttp, DownloadsVerifiesAndLaunches) {
  std::string upper = digest();
  // The digest is given in capitals to show that its case does not matter. toupper needs the cast,
  // as a negative char is outside its range.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto events = download(srv.url("/moved.exe"), upper);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["notice"], kInstalling);
  EXPECT_EQ(events.back()["updateProgress"], 100);
  // Percentages only grow, each one reported once, the download's last being 100.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 2]["updateProgress"], 100);
  // The last event is left out because it repeats 100 along with the install notice. With five
  // events the loop compares the third with the second and the fourth with the third.
  for (std::size_t i = 2; i + 1 < events.size(); ++i) {
    EXPECT_GT(events[i]["updateProgress"].get<int>(), events[i - 1]["updateProgress"].get<int>());
  }
  // The name carries the offer's version 7, not the "moved" of the address.
  const fs::path installer = folder() / "vesk-dns-setup-7.exe";
  EXPECT_EQ(readFile(installer), file);
  // Checked without waiting: the launch has to be recorded before the install notice goes out.
  EXPECT_EQ(sys.launched(), std::vector<std::string>{installer.string() + " | /opt/vesk/vesk-dns"});
  // Quitting comes only after quitDelay, so this one has to be waited for.
  EXPECT_TRUE(eventually([&] { return shell.quits == 1; }));
}

TEST_F(UpdateOverHttp, WithoutADeclaredLengthReportsMinusOneOnce) {
  const auto events = download(srv.url("/chunked.exe"), digest());
  std::vector<int> progress;
  for (const auto& e : events) progress.push_back(e["updateProgress"].get<int>());
  // 0 at the start, then a single -1 although the 3,000,000 bytes arrive in many chunks, and 100
  // at the end.
  EXPECT_EQ(progress, (std::vector<int>{0, -1, 100}));
}

TEST_F(UpdateOverHttp, FailuresOfTheExchangeShowTheDownloadMessage) {
  // Port 1 of the loopback address: nobody answers there.
  for (const std::string& url :
       {srv.url("/missing.exe"), srv.url("/short.exe"), std::string("http://127.0.0.1:1/x.exe")}) {
    SCOPED_TRACE(url);
    // The digest is the right one, so a failure here comes from the exchange and not from the
    // comparison.
    const auto events = download(url, digest());
    EXPECT_EQ(events.back()["notice"], kDownloadFailed);
    EXPECT_TRUE(events.back()["updateProgress"].is_null());
    EXPECT_TRUE(sys.launched().empty());
    // download() builds the next App before it lets go of the old one. Without this, two would
    // share the shell and the folder for a moment.
    app.reset();
  }
}

TEST_F(UpdateOverHttp, TheWholeDownloadHasOneTimeLimit) {
  const auto t0 = Clock::now();
  const auto events = download(srv.url("/stall.exe"), digest());
  const auto took = Clock::now() - t0;
  EXPECT_EQ(events.back()["notice"], kDownloadFailed);
  // The lower bound shows that the limit ended the attempt and not some earlier error; the upper
  // one leaves 3 s for a slow machine.
  EXPECT_GE(took, timings.downloadTimeout);
  EXPECT_LT(took, timings.downloadTimeout + 3s);
  // The unfinished bytes stay under the .part name, so they cannot be taken for a whole installer.
  EXPECT_TRUE(fs::exists(folder() / "vesk-dns-setup-7.exe.part"));
}

}  // namespace
}  // namespace vesk
