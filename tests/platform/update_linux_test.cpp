// The Linux services of the updater: SHA-256, the private download folder and the installer's
// launcher, on real files and processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/update/update_download.hpp"
#include "platform/linux/system_linux.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("vesk-update-test-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& text,
               fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, mode);
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string sha256Hex(System& sys, const std::vector<std::string>& pieces) {
  auto h = sys.newSha256();
  for (const auto& p : pieces) h->update(p);
  auto d = h->finish();
  return d ? lowerHex(*d) : "failed";
}

TEST(LinuxSha256, MatchesTheStandardVectorsHoweverTheInputIsCut) {
  LinuxSystem sys;
  const std::string million(1'000'000, 'a');
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(sha256Hex(sys, {}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex(sys, {"abc"}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(sys, {two}),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256Hex(sys, {two.substr(0, 1), "", two.substr(1, 54), two.substr(55)}),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  const std::string want = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  EXPECT_EQ(sha256Hex(sys, {million}), want);
  std::vector<std::string> cut;
  for (std::size_t at = 0; at < million.size(); at += 65'536)
    cut.push_back(million.substr(at, 65'536));
  EXPECT_EQ(sha256Hex(sys, cut), want);
}

TEST(LinuxSha256, GivesOneDigestPerComputation) {
  LinuxSystem sys;
  auto h = sys.newSha256();
  h->update("abc");
  EXPECT_TRUE(h->finish());
  EXPECT_FALSE(h->finish());
}

struct LinuxDownloadFolder : ::testing::Test {
  TempDir tmp;
  LinuxSystem sys;
  fs::path folder = tmp.path() / "VeskDNS-update";
  // What lies outside the folder and must survive its removal.
  fs::path outside = tmp.path() / "elsewhere";

  LinuxDownloadFolder() {
    fs::create_directories(outside / "inner");
    writeFile(outside / "keep.txt", "keep");
    writeFile(outside / "inner" / "keep.txt", "keep");
  }
  void expectOutsideIntact() {
    EXPECT_EQ(readFile(outside / "keep.txt"), "keep");
    EXPECT_EQ(readFile(outside / "inner" / "keep.txt"), "keep");
  }
  void expectFreshFolder() {
    EXPECT_FALSE(fs::is_symlink(folder));
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
  }
};

TEST_F(LinuxDownloadFolder, IsCreatedWithMode0700WhateverTheUmaskAndWithItsParents) {
  const fs::path deep = tmp.path() / "a" / "b" / "VeskDNS-update";
  const mode_t old = umask(0777);
  const auto err = sys.freshPrivateFolder(deep.string());
  umask(old);
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(modeOf(deep), 0700u);
  EXPECT_EQ(modeOf(tmp.path() / "a"), 0700u);
  EXPECT_TRUE(fs::is_empty(deep));
}

TEST_F(LinuxDownloadFolder, AnOldFolderIsRemovedWithEverythingInIt) {
  fs::create_directories(folder / "sub" / "deeper");
  writeFile(folder / "vesk-dns-setup-7.exe.part", "partial");
  writeFile(folder / "sub" / "deeper" / "x", "x", fs::perms::none);
  fs::permissions(folder / "sub", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(folder, fs::perms::all);
  ASSERT_FALSE(sys.freshPrivateFolder(folder.string()));
  expectFreshFolder();
}

TEST_F(LinuxDownloadFolder, LinksAreRemovedAsLinksAndNeverFollowed) {
  // A link in the folder's place, pointing at a folder outside.
  fs::create_directory_symlink(outside, folder);
  ASSERT_FALSE(sys.freshPrivateFolder(folder.string()));
  expectFreshFolder();
  expectOutsideIntact();

  // Links inside the old folder: to a folder, to a file, and one that dangles.
  fs::create_directory_symlink(outside, folder / "to-dir");
  fs::create_directories(folder / "sub");
  fs::create_directory_symlink(outside / "inner", folder / "sub" / "to-inner");
  fs::create_symlink(outside / "keep.txt", folder / "to-file");
  fs::create_symlink(tmp.path() / "nothing", folder / "dangling");
  ASSERT_FALSE(sys.freshPrivateFolder(folder.string()));
  expectFreshFolder();
  expectOutsideIntact();

  // A file or a link to a file where the folder belongs.
  fs::remove(folder);
  fs::create_symlink(outside / "keep.txt", folder);
  ASSERT_FALSE(sys.freshPrivateFolder(folder.string()));
  expectFreshFolder();
  expectOutsideIntact();
  fs::remove(folder);
  writeFile(folder, "a file");
  ASSERT_FALSE(sys.freshPrivateFolder(folder.string()));
  expectFreshFolder();
}

// In a shared temporary folder another user may have made the folder first. It cannot be
// removed, and it must never be taken over: the attempt fails and leaves it as it was.
TEST_F(LinuxDownloadFolder, AFolderThatCannotBeRemovedIsNeverTakenOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play two users";
  const fs::path shared = tmp.path() / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const fs::path theirs = shared / "VeskDNS-update";
  fs::create_directories(theirs);
  writeFile(theirs / "vesk-dns-setup-7.exe", "planted", fs::perms::all);
  fs::permissions(theirs, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);

  // This process plays the owner; a child with another user's rights plays the program.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    LinuxSystem user;
    _exit(user.freshPrivateFolder(theirs.string()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the folder was taken over; 2: no second user";
  EXPECT_EQ(readFile(theirs / "vesk-dns-setup-7.exe"), "planted");
  EXPECT_EQ(modeOf(theirs), 0755u);
}

// The launcher waits for the program that started it to end. A child process plays that
// program: it starts the launcher, reports, and ends when the test lets it.
struct LinuxInstallerLaunch : ::testing::Test {
  TempDir tmp;
  // Shell metacharacters and blanks in the paths must reach the programs as plain text.
  fs::path dir = tmp.path() / "a b;$(touch pwned)'\"";
  fs::path installer = dir / "vesk-dns-setup-7.exe";
  fs::path program = dir / "vesk dns";
  fs::path log = tmp.path() / "log";

  LinuxInstallerLaunch() {
    fs::create_directories(dir);
    // As downloaded: not executable. It takes a moment, so the program's start can be seen to
    // wait for it.
    writeFile(installer,
              "#!/bin/sh\nsleep 0.2\necho \"installer $# $1\" >> '" + log.string() + "'\n");
    writeFile(program, "#!/bin/sh\necho \"program $#\" >> '" + log.string() + "'\n",
              fs::perms::owner_all);
  }

  // Runs the launch in a child that stays alive until `release` is written to.
  struct Child {
    pid_t pid = -1;
    int release = -1;
    bool started = false;
  };
  Child launchFromChild(const std::string& installerPath) {
    int report[2], hold[2];
    EXPECT_EQ(pipe(report), 0);
    EXPECT_EQ(pipe(hold), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(report[0]);
      close(hold[1]);
      LinuxSystem sys;
      const char ok = sys.startInstaller(installerPath, program.string()) ? '0' : '1';
      (void)!write(report[1], &ok, 1);
      char c;
      (void)!read(hold[0], &c, 1);  // until the test closes its end
      _exit(0);
    }
    close(report[1]);
    close(hold[0]);
    char ok = '0';
    EXPECT_EQ(read(report[0], &ok, 1), 1);
    close(report[0]);
    return {pid, hold[1], ok == '1'};
  }
  static void end(Child& c) {
    close(c.release);
    int status = 0;
    waitpid(c.pid, &status, 0);
  }
};

TEST_F(LinuxInstallerLaunch, RunsTheInstallerWithSAfterTheProgramHasEndedThenStartsItAgain) {
  Child c = launchFromChild(installer.string());
  ASSERT_TRUE(c.started);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(log)) << "the installer ran while the program was still running";
  end(c);
  ASSERT_TRUE(eventually([&] { return readFile(log).find("program") != std::string::npos; }));
  EXPECT_EQ(readFile(log), "installer 1 /S\nprogram 0\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST_F(LinuxInstallerLaunch, FailsWhenThereIsNoInstaller) {
  Child c = launchFromChild((dir / "missing.exe").string());
  EXPECT_FALSE(c.started);
  end(c);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace vesk
