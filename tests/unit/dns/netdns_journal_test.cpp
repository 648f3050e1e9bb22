#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/dns/netdns.hpp"
#include "core/dns/netdns_powershell.hpp"
#include "unit/fakes/fake_network.hpp"
#include "unit/fakes/fake_system.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

using test::readFile;
using test::writeFile;

const Adapter kWifi{12, "{A1}", "Wi-Fi", "Intel(R) Wi-Fi 6", "192.0.2.1,198.51.100.2"};
const Adapter kEth{7, "{B2}", "Ethernet", "Realtek \"GbE\"", ""};

struct Journal : ::testing::Test {
  test::TempDir dir;
  test::FakeSystem sys;
  test::FakeNetwork net;
  Journal() { net.dataRoot = dir.str(); }
  fs::path path() { return dir.path() / "VeskDNS" / "applied.json"; }
  std::vector<fs::path> folderEntries() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(path().parent_path())) out.push_back(e.path());
    return out;
  }
};

TEST(AppliedPath, ThePlatformsMachineFolderNeverTheEnvironment) {
  test::FakeNetwork net;
  net.dataRoot = "/var/lib";
  EXPECT_EQ(appliedPath(net), "/var/lib/VeskDNS/applied.json");

  struct WindowsLike : PowerShellNetwork {
    RawAdapterList rawAdapters() override { return {}; }
    std::string staticDNS(const std::string&) override { return {}; }
    void syncFile(const std::string&) override {}
    ProcessResult run(const std::string&, const std::vector<std::string>&) override { return {}; }
    std::unique_ptr<CommandFile> commandFile(const std::string&) override { return nullptr; }
  } windows;
  // On this host the separator joined after the root is the host's own.
  EXPECT_EQ(appliedPath(windows), "C:\\ProgramData/VeskDNS/applied.json");
}

TEST(JournalFormat, ExactTextAndRoundTrip) {
  const std::string text =
      "[\n"
      "  {\n"
      "    \"index\": 12,\n"
      "    \"guid\": \"{A1}\",\n"
      "    \"name\": \"Wi-Fi\",\n"
      "    \"desc\": \"Intel(R) Wi-Fi 6\",\n"
      "    \"previous\": \"192.0.2.1,198.51.100.2\"\n"
      "  },\n"
      "  {\n"
      "    \"index\": 7,\n"
      "    \"guid\": \"{B2}\",\n"
      "    \"name\": \"Ethernet\",\n"
      "    \"desc\": \"Realtek \\\"GbE\\\"\",\n"
      "    \"previous\": \"\"\n"
      "  }\n"
      "]";
  EXPECT_EQ(encodeApplied({kWifi, kEth}), text);
  EXPECT_EQ(decodeApplied(text), (std::vector<Adapter>{kWifi, kEth}));
  const Adapter persian{4294967295u, "", "اتصال\u200cشبکه", "", ""};
  EXPECT_EQ(decodeApplied(encodeApplied({persian})), std::vector<Adapter>{persian});
}

TEST(JournalFormat, DamagedTextIsNotAJournal) {
  const char* damaged[] = {
      "",
      "[",
      "{\"index\": 1}",
      "[1]",
      "[{\"index\": \"12\"}]",
      "[{\"index\": -1}]",
      "[{\"index\": 4294967296}]",
      "[{\"index\": 1.5}]",
      "[{\"index\": 1, \"previous\": 5}]",
      "[{\"index\": 1, \"guid\": \"{A}\"}, {\"guid\": [\"x\"]}]",
  };
  for (const char* text : damaged) EXPECT_EQ(decodeApplied(text), std::nullopt) << text;
  // Missing, null and unknown members are tolerated.
  EXPECT_EQ(decodeApplied("[{\"index\": 3, \"previous\": null, \"extra\": true}]"),
            (std::vector<Adapter>{{3, "", "", "", ""}}));
  EXPECT_EQ(decodeApplied("[]"), std::vector<Adapter>{});
}

TEST_F(Journal, SaveLoadAndEmptyMeansNoFile) {
  EXPECT_TRUE(loadApplied(net, sys).empty());
  ASSERT_TRUE(saveApplied(net, sys, {kWifi, kEth}));
  EXPECT_EQ(readFile(path()), encodeApplied({kWifi, kEth}));
  EXPECT_EQ(loadApplied(net, sys), (std::vector<Adapter>{kWifi, kEth}));
  struct stat st {};
  ASSERT_EQ(stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  EXPECT_TRUE(saveApplied(net, sys, {}));
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_TRUE(fs::exists(path().parent_path()));  // the folder stays
  EXPECT_TRUE(saveApplied(net, sys, {}));         // deleting nothing is fine
  EXPECT_TRUE(folderEntries().empty());
}

TEST_F(Journal, DamagedOrUnreadableJournalReadsAsEmpty) {
  writeFile(path(), "[{\"index\": 12, \"guid\": \"{A1}\"");  // torn
  EXPECT_TRUE(loadApplied(net, sys).empty());
  fs::remove(path());
  fs::create_directories(path());  // a folder where the file should be
  EXPECT_TRUE(loadApplied(net, sys).empty());
}

TEST_F(Journal, NewTextReplacesTheOldOnlyWhenComplete) {
  ASSERT_TRUE(saveApplied(net, sys, {kWifi}));
  const std::string old = readFile(path());
  std::string syncedText, journalAtSync;
  net.onSync = [&](const std::string& p) {
    syncedText = readFile(p);
    journalAtSync = readFile(path());
  };
  ASSERT_TRUE(saveApplied(net, sys, {kWifi, kEth}));
  // The complete new text was made durable in a file of its own while the journal still held
  // the old one; then it took the journal's place, leaving no temporary file behind.
  ASSERT_EQ(net.synced().size(), 2u);
  EXPECT_NE(net.synced()[1], path().string());
  EXPECT_EQ(fs::path(net.synced()[1]).parent_path(), path().parent_path());
  EXPECT_EQ(syncedText, encodeApplied({kWifi, kEth}));
  EXPECT_EQ(journalAtSync, old);
  EXPECT_EQ(readFile(path()), encodeApplied({kWifi, kEth}));
  EXPECT_EQ(folderEntries(), std::vector<fs::path>{path()});
}

// The rename goes through the port's durable move (the folder synced, or the move written
// through), so a power cut cannot lose the journal after DNS was changed; the removal goes
// through the link-safe removal of machine files, which syncs the folder too.
TEST_F(Journal, RenameAndRemovalAreMadeDurableByThePlatform) {
  ASSERT_TRUE(saveApplied(net, sys, {kWifi}));
  ASSERT_TRUE(saveApplied(net, sys, {}));
  const auto durable = net.durable();
  ASSERT_EQ(durable.size(), 1u);
  ASSERT_EQ(net.synced().size(), 1u);
  EXPECT_EQ(durable[0], "replace " + net.synced()[0] + " " + path().string());
  EXPECT_EQ(sys.removed(), std::vector<std::string>{path().string()});
  EXPECT_FALSE(fs::exists(path()));
}

// Temporary files that an interrupted write left behind go at the next write; one that another
// process may still be writing (a fresh one) stays.
TEST_F(Journal, StaleTemporaryFilesAreRemovedAtTheNextWrite) {
  const fs::path folder = path().parent_path();
  writeFile(folder / "applied.json.1f2e.tmp", "[");
  writeFile(folder / "applied.json.77.tmp", "[{");
  writeFile(folder / "applied.json.fresh.tmp", "[");
  writeFile(folder / "other.tmp", "x");
  fs::create_directory_symlink(dir.path(), folder / "applied.json.link.tmp");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(folder / "applied.json.1f2e.tmp", old);
  fs::last_write_time(folder / "applied.json.77.tmp", old);
  ASSERT_TRUE(saveApplied(net, sys, {kWifi}));
  auto entries = folderEntries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries,
            (std::vector<fs::path>{folder / "applied.json", folder / "applied.json.fresh.tmp",
                                   folder / "other.tmp"}));
  EXPECT_TRUE(fs::exists(dir.path())) << "a link is removed as a link";
}

TEST_F(Journal, UnwritableFolderReportsFailureAndLeavesNothing) {
  writeFile(dir.path() / "VeskDNS", "a file where the folder should be");
  EXPECT_FALSE(saveApplied(net, sys, {kWifi}));
  EXPECT_TRUE(loadApplied(net, sys).empty());
}

TEST_F(Journal, RestoreAllWithoutJournalRunsNoScriptButRemovesTheHook) {
  restoreAll(net, sys);
  EXPECT_EQ(net.ops(), std::vector<std::string>{"remove"});
  EXPECT_FALSE(fs::exists(path()));
}

TEST_F(Journal, RestoreAllRestoresInJournalOrderThenDeletesJournalAndHook) {
  ASSERT_TRUE(saveApplied(net, sys, {kWifi, kEth}));
  std::vector<bool> journalDuring;
  net.onCall = [&](const std::string&) { journalDuring.push_back(fs::exists(path())); };
  restoreAll(net, sys);
  EXPECT_EQ(net.ops(), (std::vector<std::string>{"restore", "remove"}));
  EXPECT_EQ(net.calls()[0].adapters, (std::vector<Adapter>{kWifi, kEth}));
  EXPECT_EQ(journalDuring, (std::vector<bool>{true, false}));
  EXPECT_FALSE(fs::exists(path()));
}

TEST_F(Journal, RestoreFindsEachAdapterByItsGUIDUnderTodaysIndex) {
  // Since the journal was written the Wi-Fi adapter came back under index 31, another adapter
  // took its old index 12, and the Ethernet adapter is gone.
  ASSERT_TRUE(saveApplied(net, sys, {kWifi, kEth}));
  net.raw.adapters = {RawAdapter{12, "{C3}", "LAN", "", 6, 1, true},
                      RawAdapter{31, kWifi.GUID, kWifi.Name, kWifi.Desc, 71, 1, true}};
  restoreAll(net, sys);
  Adapter wifi = kWifi;
  wifi.Index = 31;
  EXPECT_EQ(net.calls()[0].adapters, (std::vector<Adapter>{wifi, kEth}));
  EXPECT_FALSE(fs::exists(path()));
}

TEST_F(Journal, RestoreThatRanButFailedStillDeletes) {
  ASSERT_TRUE(saveApplied(net, sys, {kWifi}));
  net.restoreOutcome = {true, "exit status 1: adapter gone"};
  restoreAll(net, sys);
  EXPECT_EQ(net.ops(), (std::vector<std::string>{"restore", "remove"}));
  EXPECT_FALSE(fs::exists(path()));
}

TEST_F(Journal, RestoreThatCouldNotStartKeepsJournalAndHook) {
  ASSERT_TRUE(saveApplied(net, sys, {kWifi, kEth}));
  net.restoreOutcome = {false, "exec: not found: "};
  restoreAll(net, sys);
  EXPECT_EQ(net.ops(), std::vector<std::string>{"restore"});
  EXPECT_EQ(loadApplied(net, sys), (std::vector<Adapter>{kWifi, kEth}));
}

TEST_F(Journal, DamagedJournalIsDeletedWithoutRestoring) {
  writeFile(path(), "not json");
  restoreAll(net, sys);
  EXPECT_EQ(net.ops(), std::vector<std::string>{"remove"});
  EXPECT_FALSE(fs::exists(path()));
}

// A journal folder the system does not vouch for (made first by a standard user, or a link to
// somewhere else) is neither believed nor changed: a planted journal would point the adapters
// at servers of its author's choice, and the delete would remove what the link leads to.
TEST_F(Journal, RefusedFolderIsNeitherRestoredNorRemovedNorWritten) {
  writeFile(path(), encodeApplied({kWifi}));
  sys.machineFolderRefusal = "owned by another account";
  const auto refused = restoreAll(net, sys);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("owned by another account"), std::string::npos) << *refused;
  EXPECT_TRUE(net.ops().empty()) << "a refused journal restored or removed the hook";
  EXPECT_TRUE(fs::exists(path()));
  EXPECT_TRUE(loadApplied(net, sys).empty());
  EXPECT_FALSE(saveApplied(net, sys, {kEth}));
  EXPECT_FALSE(saveApplied(net, sys, {}));
  EXPECT_EQ(readFile(path()), encodeApplied({kWifi}));
}

// Run by the installer after it took the folder back: a journal planted before the first
// install (another owner, or a link) goes, as itself; the program's own, or any in a folder
// still refused, stays.
TEST_F(Journal, TheInstallersCheckDiscardsOnlyAJournalThisProgramWouldRefuse) {
  test::TempDir elsewhere;
  const fs::path victim = elsewhere.path() / "keep.json";
  writeFile(victim, "keep");
  struct Case {
    const char* what;
    bool link;           // the journal is a link to `victim`, else a file
    bool foreign;        // it reads as another account's
    bool folderRefused;  // the folder is not the system's own
    bool kept;
  };
  const Case cases[] = {
      {"planted by another account", false, true, false, false},
      {"a link to another file", true, false, false, false},
      {"the program's own", false, false, false, true},
      {"in a folder still refused", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path().parent_path());
    fs::create_directories(path().parent_path());
    if (c.link) {
      fs::create_symlink(victim, path());
    } else {
      writeFile(path(), encodeApplied({kWifi}));
    }
    sys.foreignFiles.clear();
    if (c.foreign) sys.foreignFiles.insert(path().string());
    sys.machineFolderRefusal.reset();
    if (c.folderRefused) sys.machineFolderRefusal = "owned by another account";

    const auto failed = discardForeignJournal(net, sys);
    EXPECT_EQ(failed.has_value(), c.folderRefused);
    EXPECT_EQ(fs::exists(fs::symlink_status(path())), c.kept);
    EXPECT_EQ(readFile(victim), "keep") << "what the link led to was touched";
  }
  sys.machineFolderRefusal.reset();
  fs::remove_all(path().parent_path());
  EXPECT_FALSE(discardForeignJournal(net, sys)) << "no folder is nothing to do";
}

TEST_F(Journal, LinksAreNeverFollowed) {
  test::TempDir elsewhere;
  const fs::path victim = elsewhere.path() / "applied.json";
  writeFile(victim, encodeApplied({kWifi}));
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"the folder is a link",
       [&] { fs::create_directory_symlink(elsewhere.path(), dir.path() / "VeskDNS"); }},
      {"the journal is a link",
       [&] {
         fs::create_directories(dir.path() / "VeskDNS");
         fs::create_symlink(victim, path());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path() / "VeskDNS");
    c.plant();
    EXPECT_TRUE(restoreAll(net, sys)) << "not refused";
    EXPECT_TRUE(net.ops().empty());
    EXPECT_TRUE(loadApplied(net, sys).empty());
    EXPECT_EQ(readFile(victim), encodeApplied({kWifi})) << "the link's target was changed";
  }
}

TEST_F(Journal, OnlyCheckedPreviousServersReachTheRestore) {
  const Adapter odd{5, "{C3}", "LAN", "", "fe80::1,192.0.2.9"};
  ASSERT_TRUE(saveApplied(net, sys, {odd, kWifi}));
  restoreAll(net, sys);
  Adapter reset = odd;
  reset.Previous = "";
  EXPECT_EQ(net.calls()[0].adapters, (std::vector<Adapter>{reset, kWifi}));
}

Adapter scanned(Adapter a) {
  a.Previous.clear();
  return a;
}

// The boot task runs the executable as SYSTEM: from a folder someone else could change it
// would run their program instead.
TEST_F(Journal, NoBootTaskForAnExecutableInAFolderOthersCanChange) {
  sys.exeFolderProtected = false;
  const ApplyResult r = applyDNS(net, sys, {scanned(kWifi)}, {}, {"203.0.113.1"});
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(net.ops(), std::vector<std::string>{"set"});
  ASSERT_EQ(loadApplied(net, sys).size(), 1u) << "the journal is kept still";
  EXPECT_EQ(loadApplied(net, sys)[0].GUID, kWifi.GUID);
}

// The path the program was started by may lead through a junction its user can point
// elsewhere later: the task gets the path the platform resolved and vouches for.
TEST_F(Journal, TheBootTaskRunsTheProgramByItsProtectedPath) {
  sys.exe = R"(C:\Users\u\v\VeskDNS.exe)";
  sys.finalExe = R"(C:\Program Files\Vesk DNS\VeskDNS.exe)";
  ASSERT_FALSE(applyDNS(net, sys, {scanned(kWifi)}, {}, {"203.0.113.1"}).error);
  EXPECT_EQ(net.ops(), (std::vector<std::string>{"install", "set"}));
  EXPECT_EQ(net.calls()[0].servers, std::vector<std::string>{sys.finalExe});
}

TEST_F(Journal, ApplyJournalsAndInstallsTheHookBeforeChangingDNS) {
  net.stored = {{"{A1}", "  192.0.2.1,198.51.100.2 \r\n"}};
  sys.exe = "/opt/vesk/vesk-dns";
  std::vector<std::string> journalAtSet;
  net.onCall = [&](const std::string& op) {
    if (op == "set") journalAtSet.push_back(readFile(path()));
  };
  const std::vector<std::string> servers = {"203.0.113.1", "203.0.113.2"};
  ApplyResult r = applyDNS(net, sys, {scanned(kWifi), scanned(kEth)}, {}, servers);
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.applied, (std::vector<Adapter>{kWifi, kEth}));  // Previous read and trimmed
  EXPECT_EQ(net.ops(), (std::vector<std::string>{"install", "set"}));
  EXPECT_EQ(net.calls()[0].servers, std::vector<std::string>{"/opt/vesk/vesk-dns"});
  EXPECT_EQ(net.calls()[1].adapters, (std::vector<Adapter>{kWifi, kEth}));
  EXPECT_EQ(net.calls()[1].servers, servers);
  EXPECT_EQ(journalAtSet, std::vector<std::string>{encodeApplied({kWifi, kEth})});

  // The same adapters again, in another order: nothing to do.
  r = applyDNS(net, sys, {scanned(kEth), scanned(kWifi)}, r.applied, servers);
  EXPECT_EQ(r.applied, (std::vector<Adapter>{kWifi, kEth}));
  EXPECT_EQ(net.ops().size(), 2u);

  // A new adapter is appended, and only it is changed.
  const Adapter usb{9, "{C3}", "USB", "d", ""};
  r = applyDNS(net, sys, {scanned(kEth), usb}, r.applied, servers);
  EXPECT_EQ(r.applied, (std::vector<Adapter>{kWifi, kEth, usb}));
  EXPECT_EQ(net.calls().back().adapters, std::vector<Adapter>{usb});
  EXPECT_EQ(loadApplied(net, sys), (std::vector<Adapter>{kWifi, kEth, usb}));
}

TEST_F(Journal, ApplyWithoutExecutablePathStillChangesButInstallsNoHook) {
  sys.exe = "";
  EXPECT_EQ(applyDNS(net, sys, {scanned(kEth)}, {}, {"203.0.113.1"}).error, std::nullopt);
  EXPECT_EQ(net.ops(), std::vector<std::string>{"set"});
}

TEST_F(Journal, ApplyRefusesBadServersBeforeTouchingAnything) {
  const ApplyResult r = applyDNS(net, sys, {scanned(kEth)}, {}, {"203.0.113.1", "203.0.113.2;"});
  EXPECT_EQ(r.error, "bad server \"203.0.113.2;\"");
  EXPECT_TRUE(r.applied.empty());
  EXPECT_TRUE(net.ops().empty());
  EXPECT_FALSE(fs::exists(path()));
}

TEST_F(Journal, ApplyChangesNothingWhenTheJournalCannotBeWritten) {
  writeFile(dir.path() / "VeskDNS", "a file where the folder should be");
  const ApplyResult r = applyDNS(net, sys, {scanned(kEth)}, {}, {"203.0.113.1"});
  EXPECT_TRUE(r.error.has_value());
  EXPECT_TRUE(r.applied.empty());
  EXPECT_TRUE(net.ops().empty());
}

TEST_F(Journal, FirstJournalledPreviousSurvivesAFailedChange) {
  net.stored = {{"{A1}", "192.0.2.1,198.51.100.2"}, {"{B2}", ""}};
  net.setOutcome = {true, "exit status 1: failed on the second adapter"};
  const std::vector<std::string> servers = {"203.0.113.1"};
  ApplyResult r = applyDNS(net, sys, {scanned(kWifi), scanned(kEth)}, {}, servers);
  EXPECT_EQ(r.error, "exit status 1: failed on the second adapter");
  EXPECT_TRUE(r.applied.empty());
  EXPECT_EQ(loadApplied(net, sys), (std::vector<Adapter>{kWifi, kEth}));

  // Wi-Fi was changed before the failure: the system now reports the service's servers. It
  // has vanished from the next scan and Ethernet is tried again; the journal keeps both with
  // the servers they had first.
  net.stored["{A1}"] = "203.0.113.1";
  net.setOutcome = {true, std::nullopt};
  r = applyDNS(net, sys, {scanned(kEth)}, {}, servers);
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.applied, std::vector<Adapter>{kEth});
  EXPECT_EQ(loadApplied(net, sys), (std::vector<Adapter>{kWifi, kEth}));

  // When Wi-Fi comes back, it keeps its first Previous too.
  r = applyDNS(net, sys, {scanned(kEth), scanned(kWifi)}, r.applied, servers);
  EXPECT_EQ(r.applied, (std::vector<Adapter>{kEth, kWifi}));
  EXPECT_EQ(net.calls().back().adapters, std::vector<Adapter>{kWifi});
}

}  // namespace
}  // namespace vesk
