// Accounts kept across restarts, and the command line.
#include "test_support.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vesk::devservice::test {
namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StateFileTest : public ServiceTest {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "devservice-state-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json";
    std::remove(path_.c_str());
    startService(options());
  }
  void TearDown() override { std::remove(path_.c_str()); }
  Options options() const {
    Options o = testOptions();
    o.stateFile = path_;
    return o;
  }
  std::string path_;
};

TEST_F(StateFileTest, AccountsAndSessionsSurviveARestart) {
  const std::string password = "goodpass99";
  const std::string token = signUpAndVerify("keep@example.com", password);
  ASSERT_EQ(post("/api/v1/me/ip", nullptr, token).status, 200);
  ASSERT_EQ(post("/dev/plan", {{"email", "keep@example.com"}, {"used_bytes", 1234}}).status, 200);

  // Neither the password nor the token is written down.
  const std::string saved = fileText(path_);
  EXPECT_NE(saved.find("keep@example.com"), std::string::npos);
  EXPECT_EQ(saved.find(password), std::string::npos);
  EXPECT_EQ(saved.find(token), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);

  startService(options());
  const Answer me = get("/api/v1/me", token);
  ASSERT_EQ(me.status, 200) << me.raw;
  EXPECT_EQ(me.body["current_ip_registered"], true);
  EXPECT_EQ(me.body["subscription"]["used_bytes"], 1234);
  EXPECT_TRUE(askDns(1));
  EXPECT_EQ(
      post("/api/v1/auth/login", {{"email", "keep@example.com"}, {"password", password}}).status,
      200);
  EXPECT_EQ(post("/api/v1/auth/login", {{"email", "keep@example.com"}, {"password", "other-pass"}})
                .status,
            401);
}

TEST_F(StateFileTest, UnreadableFileIsLeftAlone) {
  http_.reset();
  service_.reset();
  std::ofstream(path_) << "{ not json";
  const Service::Started started = Service::start(options());
  EXPECT_FALSE(started.service);
  EXPECT_NE(started.error.find(path_), std::string::npos);
  EXPECT_EQ(fileText(path_), "{ not json");
}

TEST(OptionsTest, CommandLine) {
  const ParsedOptions defaults = parseOptions({});
  ASSERT_EQ(defaults.error, "");
  EXPECT_EQ(defaults.options.httpHost, "127.0.0.1");
  EXPECT_EQ(defaults.options.httpPort, 8787);
  EXPECT_EQ(defaults.options.dnsAddresses, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
  EXPECT_EQ(defaults.options.dnsPort, 53);

  const ParsedOptions full =
      parseOptions({"--http", "0.0.0.0:9000", "--dns", "127.0.0.5", "--dns-port", "5353", "--state",
                    "s.json", "--installer", "i.exe", "--latest-code", "7", "--latest-name",
                    "0.3.3", "--dns-delay-ms", "40", "--dns-silent"});
  ASSERT_EQ(full.error, "");
  EXPECT_EQ(full.options.httpHost, "0.0.0.0");
  EXPECT_EQ(full.options.httpPort, 9000);
  EXPECT_EQ(full.options.dnsAddresses, std::vector<std::string>{"127.0.0.5"});
  EXPECT_EQ(full.options.dnsPort, 5353);
  EXPECT_EQ(full.options.stateFile, "s.json");
  EXPECT_EQ(full.options.installerFile, "i.exe");
  EXPECT_EQ(full.options.latestCode, 7);
  EXPECT_EQ(full.options.latestName, "0.3.3");
  EXPECT_EQ(full.options.dnsDelayMs, 40);
  EXPECT_TRUE(full.options.dnsSilent);
  EXPECT_TRUE(parseOptions({"--dns", ""}).options.dnsAddresses.empty());

  const std::vector<std::vector<std::string>> bad = {
      {"--http", "8787"},       {"--http", "127.0.0.1:99999"},
      {"--dns", "localhost"},   {"--dns-port"},
      {"--latest-code", "7.5"}, {"--tls-cert", "c.pem"},
      {"--dns-delay-ms", "-1"}, {"--unknown"},
  };
  for (const auto& args : bad) EXPECT_NE(parseOptions(args).error, "") << args[0];
}

}  // namespace
}  // namespace vesk::devservice::test
