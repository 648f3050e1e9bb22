// An update from the stand-in's offer to the installer's start and the program's end.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e/e2e_fixture.hpp"
#include "unit/fakes/forwarding_system.hpp"

namespace vesk::e2e {
namespace {

// This platform's system services, except that the installer's launcher is recorded instead
// of started: the real launcher would wait for this test process to end and start it again.
class LaunchRecordingSystem : public test::ForwardingSystem {
 public:
  using ForwardingSystem::ForwardingSystem;
  std::optional<std::string> startInstaller(const std::string& installer,
                                            const std::string& program) override {
    std::ifstream in(installer, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::lock_guard lock(m_);
    launched_.push_back({installer, program, bytes.str()});
    return std::nullopt;
  }

  struct Launch {
    std::string installer, program, bytes;
  };
  std::vector<Launch> launched() {
    std::lock_guard lock(m_);
    return launched_;
  }

 private:
  std::mutex m_;
  std::vector<Launch> launched_;
};

struct Update : EndToEnd {
  LaunchRecordingSystem recording{realSystem};
  Update() { system = &recording; }
};

TEST_F(Update, OfferedDownloadedVerifiedInstallerStartedAndTheProgramQuits) {
  start();
  ASSERT_EQ(service.post("/dev/manifest", {{"version_code", 99}, {"version_name", "9.9.9"}}).status,
            200);
  app->CheckUpdate();
  State s = state();
  ASSERT_NE(s.Update, nullptr);
  EXPECT_EQ(s.Update->VersionCode, 99);
  EXPECT_EQ(s.Update->VersionName, "9.9.9");
  EXPECT_EQ(s.Update->URL, service.base() + "/download/vesk-dns-setup.exe");

  app->OpenUpdate();
  ASSERT_TRUE(eventually([&] { return shell.quits() == 1; })) << toJson(state());
  const auto launched = recording.launched();
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].program, realSystem.protectedExecutable());
  EXPECT_EQ(launched[0].bytes.size(), 300u * 1024) << "the whole generated installer";
  EXPECT_EQ(state().UpdateProgress, 100);
}

TEST_F(Update, ADigestThatDoesNotMatchStartsNothing) {
  start();
  ASSERT_EQ(service.post("/dev/manifest", {{"version_code", 99}, {"sha256", std::string(64, '0')}})
                .status,
            200);
  app->CheckUpdate();
  ASSERT_NE(state().Update, nullptr);
  app->OpenUpdate();
  ASSERT_TRUE(eventually([&] { return !state().UpdateProgress.has_value(); }));
  EXPECT_FALSE(state().Notice.empty());
  EXPECT_TRUE(recording.launched().empty());
  EXPECT_EQ(shell.quits(), 0);
}

}  // namespace
}  // namespace vesk::e2e
