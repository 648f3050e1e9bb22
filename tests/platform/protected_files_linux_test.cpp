// The files the program trusts on Linux: the journal's machine folder and its file, the
// per-user settings file and the download folder's place, against links and other owners.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "build_settings.hpp"
#include "platform/linux/no_follow_linux.hpp"
#include "platform/linux/system_linux.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;

// A folder of the test's own that vanishes with it. The random suffix keeps test processes running
// at once out of each other's folders.
class TempDir {
 public:
  TempDir() {
    path_ =
        fs::temp_directory_path() / ("vesk-files-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(path_);
    // Replacing the permissions gives exactly 0700 whatever the umask, so neither group nor others
    // can write in the folder that the tested paths go through.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form reports a failed removal instead of throwing out of the destructor,
    // which would end the process. Links inside are removed as links, so a second TempDir they
    // lead to is left alone.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Follows links and gives an empty string for a file that cannot be opened, so a comparison with
// the expected text also proves that the file is there.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives the permission bits with setuid, setgid and sticky but without the file type: a folder's
// S_IFDIR | 0700 becomes 0700. A path that cannot be examined gives 0, which can never equal an
// expected 0700 or 0600.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets an environment variable, or removes it for nullopt, until the end of the scope. The
// environment belongs to the whole process, so no other thread may be reading it meanwhile.
class ScopedVar {
 public:
  ScopedVar(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change, because the pointer from getenv may no longer
    // hold it after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVar() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty when the variable did not exist before; the destructor then removes it rather than
  // leaving it set to an empty string.
  std::optional<std::string> old_;
};

// Never a fixed name in the shared /tmp, which another user can make first.
TEST(LinuxDownloadRoot, IsTheUsersRuntimeElseCacheFolder) {
  struct Case {
    const char* what;
    // nullopt stands for a variable that is not set at all.
    std::optional<std::string> runtime, cache, home;
    std::string want;
  };
  const Case cases[] = {
      {"runtime folder", "/run/user/1000", "/c", "/h", "/run/user/1000"},
      {"no runtime folder", std::nullopt, "/home/u/.cache-x", "/h", "/home/u/.cache-x"},
      {"neither", std::nullopt, std::nullopt, "/home/u", "/home/u/.cache"},
      {"relative values count for nothing", "run", "cache", "/home/u", "/home/u/.cache"},
  };
  for (const Case& c : cases) {
    // All three variables are set in every case, so nothing from the tester's own session shows
    // through. They are restored at the end of each round, before the next case sets its own.
    ScopedVar runtime("XDG_RUNTIME_DIR", c.runtime);
    ScopedVar cache("XDG_CACHE_HOME", c.cache);
    ScopedVar home("HOME", c.home);
    EXPECT_EQ(LinuxSystem().updateDownloadRoot(), c.want) << c.what;
  }
}

// trustMachineFolder returns the reason for a refusal, so a true result here means refused and a
// false one means trusted. Its second argument says whether a missing folder may be made.
TEST(LinuxMachineFolder, MadePrivateToWriteAndRefusedWhenALinkOrWritableByOthers) {
  TempDir dir;
  LinuxSystem sys;
  const fs::path made = dir.path() / "VeskDNS";
  EXPECT_TRUE(sys.trustMachineFolder(made.string(), false)) << "a missing folder is not trusted";
  ASSERT_FALSE(sys.trustMachineFolder(made.string(), true));
  // 022 are the write bits of the group and of others: 0755 & 022 is 0, while 0775 & 022 is 020.
  EXPECT_EQ(modeOf(made) & 022, 0u);

  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "link");
  const fs::path open = dir.path() / "open";
  fs::create_directory(open);
  // Set in a separate step, because the umask would take write bits away from a folder as it is
  // created.
  fs::permissions(open, fs::perms::all);
  fs::create_directory(dir.path() / "group");
  // 0770 lets the group write but not others, so a check of the others' bit alone would miss it.
  fs::permissions(dir.path() / "group", fs::perms::owner_all | fs::perms::group_all);
  std::ofstream(dir.path() / "file") << "x";
  for (const char* name : {"link", "open", "group", "file"}) {
    // Permission to create must not change the answer for something that already stands at the
    // name: it is refused either way.
    for (bool create : {false, true}) {
      EXPECT_TRUE(sys.trustMachineFolder((dir.path() / name).string(), create))
          << name << " accepted, create " << create;
    }
  }
}

TEST(LinuxMachineFolder, AJournalLinkIsNeitherReadNorFollowedWhenRemoved) {
  TempDir dir;
  TempDir elsewhere;
  LinuxSystem sys;
  const fs::path victim = elsewhere.path() / "applied.json";
  std::ofstream(victim) << "[]";
  const fs::path journal = dir.path() / "applied.json";
  fs::create_symlink(victim, journal);

  const FileText read = sys.readMachineFile(journal.string());
  EXPECT_TRUE(read.error);
  EXPECT_FALSE(read.found);
  EXPECT_TRUE(sys.removeMachineFile(journal.string()));
  // symlink_status looks at the link itself. A plain exists() would follow it and answer for the
  // victim, which is meant to survive.
  EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
  EXPECT_EQ(readAll(victim), "[]");

  // The name is free by now, so this makes an ordinary file. With the link still in place the
  // stream would write through it into the victim.
  std::ofstream(journal) << "[1]";
  const FileText real = sys.readMachineFile(journal.string());
  EXPECT_FALSE(real.error);
  EXPECT_EQ(real.text, "[1]");
  EXPECT_TRUE(sys.removeMachineFile(journal.string()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
  EXPECT_TRUE(sys.removeMachineFile(journal.string())) << "nothing there is fine";
  fs::create_directories(dir.path() / "sub" / "x");
  // The empty folder is a case of its own: a removal call that also takes empty folders would fail
  // on "sub" but succeed here.
  fs::create_directories(dir.path() / "empty");
  EXPECT_FALSE(sys.removeMachineFile((dir.path() / "sub").string())) << "a folder stays";
  EXPECT_FALSE(sys.removeMachineFile((dir.path() / "empty").string())) << "a folder stays";
  EXPECT_TRUE(fs::exists(dir.path() / "empty"));
}

// Both readers open through the folder: what is missing is no error, and neither a folder in
// the file's place nor a linked folder on the way is read.
TEST(LinuxProtectedFiles, ReadersFindNothingMissingAndRefuseFoldersAndLinkedFolders) {
  TempDir dir;
  TempDir elsewhere;
  LinuxSystem sys;
  std::ofstream(elsewhere.path() / "applied.json") << "[]";
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "linked");
  // The wanted file name, taken by a folder.
  fs::create_directory(dir.path() / "applied.json");

  struct Case {
    const char* what;
    fs::path path;
    // Whether an error is expected. In both kinds of case found is false and the text empty, so
    // only the error tells a missing file from a refused one.
    bool refused;
  };
  const Case cases[] = {
      {"a missing file", dir.path() / "missing.json", false},
      {"a missing folder", dir.path() / "none" / "applied.json", false},
      {"a folder at the name", dir.path() / "applied.json", true},
      {"a linked folder", dir.path() / "linked" / "applied.json", true},
  };
  for (const Case& c : cases) {
    for (const bool machine : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (machine ? ", machine file" : ", user file"));
      const FileText read =
          machine ? sys.readMachineFile(c.path.string()) : sys.readUserFile(c.path.string());
      EXPECT_FALSE(read.found);
      EXPECT_EQ(read.error.has_value(), c.refused);
      EXPECT_TRUE(read.text.empty());
    }
  }
}

// A journal another account could have written is not believed.
TEST(LinuxMachineFolder, AFileOfAnotherOwnerIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  TempDir dir;
  LinuxSystem sys;
  const fs::path journal = dir.path() / "applied.json";
  std::ofstream(journal) << "[]";
  // The number needs no account behind it; it only has to differ from the test's own user, and it
  // comes back in the message below.
  ASSERT_EQ(::chown(journal.c_str(), 4321, 4321), 0);
  const FileText read = sys.readMachineFile(journal.string());
  EXPECT_FALSE(read.found);
  // Stops the test here if there is no error, since the next line reads the optional's value.
  ASSERT_TRUE(read.error);
  EXPECT_EQ(*read.error, "owned by user 4321");
}

// Whatever stands at the settings file's name, the write replaces the name and leaves what a
// link or a second name led to as it was.
TEST(LinuxUserFile, LinksAndSecondNamesAreReplacedNeverWrittenThrough) {
  TempDir dir;
  TempDir elsewhere;
  LinuxSystem sys;
  const fs::path victim = elsewhere.path() / "victim";
  const fs::path folder = dir.path() / "config" / "VeskDNS";
  const fs::path file = folder / "settings.json";
  // Both "config" and "VeskDNS" are missing, so this first write has to make the folders as well
  // as the file.
  ASSERT_FALSE(sys.writeUserFile(file.string(), "{}"));
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);

  struct Case {
    const char* what;
    // Puts something at `file` that leads to `victim`. The lambdas below capture nothing and so
    // convert to this plain function pointer.
    void (*plant)(const fs::path& file, const fs::path& victim);
  };
  const Case cases[] = {
      {"a symbolic link", [](const fs::path& f, const fs::path& v) { fs::create_symlink(v, f); }},
      {"a hard link", [](const fs::path& f, const fs::path& v) { fs::create_hard_link(v, f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fills the victim afresh each round, so that damage in one case cannot show up in the next.
    std::ofstream(victim, std::ios::trunc) << "system file";
    // Creating either kind of link fails when the name is taken, so the file from the previous
    // write goes first. Removing a link leaves its target.
    fs::remove(file);
    c.plant(file, victim);
    // A hard link is an ordinary file with two names, so refusing symbolic links alone would not
    // be enough for the second case.
    EXPECT_TRUE(sys.readUserFile(file.string()).error) << "a planted file was read";
    ASSERT_FALSE(sys.writeUserFile(file.string(), "{\"theme\": \"dark\"}"));
    // This is the check that counts for the hard link: writing into the existing file would change
    // the victim too, and the next check holds for a hard link in any case.
    EXPECT_EQ(readAll(victim), "system file");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_EQ(readAll(file), "{\"theme\": \"dark\"}");
  }

  // A settings folder that is a link is not written through at all.
  const fs::path linked = dir.path() / "other" / "VeskDNS";
  // Only the parent is made, because the last folder's name has to be free for the link.
  fs::create_directories(linked.parent_path());
  fs::create_directory_symlink(elsewhere.path(), linked);
  EXPECT_TRUE(sys.writeUserFile((linked / "settings.json").string(), "{}"));
  EXPECT_FALSE(fs::exists(elsewhere.path() / "settings.json"));
}

// Linux has no publisher's signature to check: a release starts no downloaded installer, which
// would run as root on the strength of the manifest's digest alone; a development build does.
TEST(LinuxInstallerCheck, OnlyADevelopmentBuildAcceptsADownloadedInstaller) {
  const std::string installer = "/run/user/0/VeskDNS-update/vesk-dns-setup-7";
  // nullopt means accepted; a value is the reason for the refusal.
  EXPECT_EQ(LinuxSystem(true).verifyInstaller(installer, 7), std::nullopt);
  EXPECT_TRUE(LinuxSystem(false).verifyInstaller(installer, 7));
  // Without an argument the answer follows the build: there is an error exactly when testHooks is
  // false.
  EXPECT_EQ(LinuxSystem().verifyInstaller(installer, 7).has_value(), !build::testHooks);
}

// Every link above the settings file, not only the settings folder, is refused: nothing is made,
// written or read where it leads.
TEST(LinuxUserFile, NoLinkAboveTheFileIsFollowed) {
  struct Case {
    const char* what;
    fs::path link;  // below the home folder, made a link to `elsewhere`
    fs::path file;  // below the home folder
  };
  const Case cases[] = {
      {"the config folder", ".config", ".config/VeskDNS/settings.json"},
      {"the home folder itself", "home", "home/.config/VeskDNS/settings.json"},
      {"a folder two above", "a", "a/b/VeskDNS/settings.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    TempDir elsewhere;
    LinuxSystem sys;
    fs::create_directory_symlink(elsewhere.path(), home.path() / c.link);
    const fs::path file = home.path() / c.file;
    // Where the file would land if the link were followed. For link "a" the rest is
    // b/VeskDNS/settings.json, placed below `elsewhere`. The relative path is worked out on the
    // text alone, since resolving it on disk would go through the link.
    const fs::path target = elsewhere.path() / file.lexically_relative(home.path() / c.link);

    EXPECT_TRUE(sys.writeUserFile(file.string(), "{}"));
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "made a folder where the link leads";

    // The second round puts a real file behind the link. Now no folder is missing there, so a
    // write or read that followed the link would succeed and be noticed.
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "{\"theme\": \"dark\"}";
    EXPECT_TRUE(sys.writeUserFile(file.string(), "{}"));
    EXPECT_EQ(readAll(target), "{\"theme\": \"dark\"}");
    const FileText read = sys.readUserFile(file.string());
    EXPECT_FALSE(read.found);
    // A merely missing file gives no error, so the error shows that the path was refused.
    EXPECT_TRUE(read.error);
  }
}

// Which layouts let someone else than root replace the program that the boot-time unit runs
// as root. The layouts are fakes: owners other than the test's own need root to make.
TEST(LinuxExecutable, EveryFolderUpToTheRootMustBeTheTrustedOwners) {
  constexpr uid_t kOther = 4321;
  // If the test ran as this user, the folders meant to be someone else's would count as its own.
  ASSERT_NE(geteuid(), kOther);
  // The program's own account is trusted besides root. Run as root, the two are the same and that
  // case repeats the root-owned one.
  const uid_t me = geteuid();
  struct Node {
    mode_t mode;  // type and permissions
    uid_t uid;
  };
  // Healthy system folders, /tmp with its sticky bit, and a home folder that belongs to the other
  // user.
  const std::map<std::string, Node> base = {
      {"/", {S_IFDIR | 0755, 0}},
      {"/usr", {S_IFDIR | 0755, 0}},
      {"/usr/bin", {S_IFDIR | 0755, 0}},
      {"/usr/bin/vesk-dns", {S_IFREG | 0755, 0}},
      {"/tmp", {S_IFDIR | 01777, 0}},
      {"/home", {S_IFDIR | 0755, 0}},
      {"/home/u", {S_IFDIR | 0755, kOther}},
      {"/srv", {S_IFDIR | 0755, 0}},
      {"/opt", {S_IFDIR | 0755, 0}},
  };
  struct Case {
    const char* what;
    std::string exe;
    std::map<std::string, Node> nodes;  // added to, or replacing, the base layout
    // nullopt when the program can be trusted, otherwise the offending path and the reason.
    std::optional<std::string> want;
  };
  // The order of the checks shows in the answers. /home/u is the other user's as well, yet
  // /home/u/apps is named, so the path nearest the program is reported first. A sticky folder that
  // others may write in passes when it lies above the program's folder, as /tmp does for
  // /tmp/vesk/vesk-dns, but not when it holds the program itself, as for /tmp/vesk-dns. A link
  // with mode 0777 is called "not a folder", not writable by others.
  const Case cases[] = {
      {"the system's folder", "/usr/bin/vesk-dns", {}, std::nullopt},
      {"the program's account owns it all",
       "/opt/vesk/vesk-dns",
       {{"/opt/vesk", {S_IFDIR | 0755, me}}, {"/opt/vesk/vesk-dns", {S_IFREG | 0755, me}}},
       std::nullopt},
      {"its folder is another's",
       "/opt/vesk/vesk-dns",
       {{"/opt/vesk", {S_IFDIR | 0755, kOther}}, {"/opt/vesk/vesk-dns", {S_IFREG | 0755, 0}}},
       "/opt/vesk: owned by user 4321"},
      {"a folder above is another's",
       "/home/u/apps/vesk/vesk-dns",
       {{"/home/u/apps", {S_IFDIR | 0755, kOther}},
        {"/home/u/apps/vesk", {S_IFDIR | 0755, 0}},
        {"/home/u/apps/vesk/vesk-dns", {S_IFREG | 0755, 0}}},
       "/home/u/apps: owned by user 4321"},
      {"root's folder in the sticky /tmp",
       "/tmp/vesk/vesk-dns",
       {{"/tmp/vesk", {S_IFDIR | 0755, 0}}, {"/tmp/vesk/vesk-dns", {S_IFREG | 0755, 0}}},
       std::nullopt},
      {"another's folder in the sticky /tmp",
       "/tmp/vesk/vesk-dns",
       {{"/tmp/vesk", {S_IFDIR | 0755, kOther}}, {"/tmp/vesk/vesk-dns", {S_IFREG | 0755, 0}}},
       "/tmp/vesk: owned by user 4321"},
      {"the program right in the sticky /tmp",
       "/tmp/vesk-dns",
       {{"/tmp/vesk-dns", {S_IFREG | 0755, 0}}},
       "/tmp: others may write in it"},
      {"a folder above that everybody may write in",
       "/srv/shared/vesk/vesk-dns",
       {{"/srv/shared", {S_IFDIR | 0777, 0}},
        {"/srv/shared/vesk", {S_IFDIR | 0755, 0}},
        {"/srv/shared/vesk/vesk-dns", {S_IFREG | 0755, 0}}},
       "/srv/shared: others may write in it"},
      {"a folder above that its group may write in",
       "/srv/team/vesk/vesk-dns",
       {{"/srv/team", {S_IFDIR | 0775, 0}},
        {"/srv/team/vesk", {S_IFDIR | 0755, 0}},
        {"/srv/team/vesk/vesk-dns", {S_IFREG | 0755, 0}}},
       "/srv/team: others may write in it"},
      {"a sticky folder above that its group may write in",
       "/srv/drop/vesk/vesk-dns",
       {{"/srv/drop", {S_IFDIR | 01770, 0}},
        {"/srv/drop/vesk", {S_IFDIR | 0755, 0}},
        {"/srv/drop/vesk/vesk-dns", {S_IFREG | 0755, 0}}},
       std::nullopt},
      {"the root folder writable by others",
       "/usr/bin/vesk-dns",
       {{"/", {S_IFDIR | 0777, 0}}},
       "/: others may write in it"},
      {"the program writable by others",
       "/usr/bin/vesk-dns",
       {{"/usr/bin/vesk-dns", {S_IFREG | 0777, 0}}},
       "/usr/bin/vesk-dns: others may write in it"},
      {"the program another's",
       "/usr/bin/vesk-dns",
       {{"/usr/bin/vesk-dns", {S_IFREG | 0755, kOther}}},
       "/usr/bin/vesk-dns: owned by user 4321"},
      {"a link on the way",
       "/opt/vesk/vesk-dns",
       {{"/opt/vesk", {S_IFLNK | 0777, 0}}, {"/opt/vesk/vesk-dns", {S_IFREG | 0755, 0}}},
       "/opt/vesk: not a folder"},
      {"a folder that cannot be read",
       "/gone/vesk-dns",
       {{"/gone/vesk-dns", {S_IFREG | 0755, 0}}},
       "/gone: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, Node> layout = base;
    // Assignment adds a new path or replaces a base one, which is how a case can change "/"
    // itself.
    for (const auto& [path, node] : c.nodes) layout[path] = node;
    // Stands in for the system's lookup and returns the error number itself, 0 for success. A path
    // without a node gives ENOENT, from which the "/gone" case gets its message. Links are
    // reported as links, never followed.
    const auto fakeStat = [&layout](const std::string& path, struct stat& st) {
      const auto it = layout.find(path);
      if (it == layout.end()) return ENOENT;
      st = {};
      st.st_mode = it->second.mode;
      st.st_uid = it->second.uid;
      return 0;
    };
    EXPECT_EQ(executableDistrust(c.exe, fakeStat), c.want);
  }
}

}  // namespace
}  // namespace vesk
