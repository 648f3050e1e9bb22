// The updater's Windows services on the real system: BCrypt's SHA-256, the protected download
// folder and what its removal does to links, and the command line the interpreter receives.
#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/update/update_command.hpp"
#include "core/update/update_download.hpp"
#include "platform/windows/system_windows.hpp"
#include "platform/windows/text_windows.hpp"
#include "platform/windows/update_launch_windows.hpp"
#include "windows/win_test_util.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wintest::isLink;
using wintest::kPersian;
using wintest::makeFolderLink;
using wintest::readFile;
using wintest::ScopedEnv;
using wintest::ScratchDir;
using wintest::underWine;
using wintest::utf8;

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// SHA-256

std::string digestOf(const std::vector<std::string_view>& pieces) {
  auto h = WindowsSystem().newSha256();
  if (!h) return "no computation";
  for (auto p : pieces) h->update(p);
  const auto d = h->finish();
  return d ? lowerHex(*d) : "failed";
}

TEST(WindowsSha256, MatchesTheStandardVectorsHoweverTheInputIsCut) {
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string twoDigest = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
  EXPECT_EQ(digestOf({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digestOf({"", "abc", ""}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digestOf({two}), twoDigest);
  EXPECT_EQ(digestOf({std::string_view(two).substr(0, 1), std::string_view(two).substr(1)}),
            twoDigest);

  // One million 'a' in pieces of 1, 63, 64 and 65536 bytes in turn, so that pieces end inside,
  // at and across the 64-byte blocks.
  const std::string million(1'000'000, 'a');
  std::vector<std::string_view> cut;
  const std::size_t sizes[] = {1, 63, 64, 65'536};
  for (std::size_t at = 0, i = 0; at < million.size(); ++i) {
    const std::size_t n = std::min(sizes[i % 4], million.size() - at);
    cut.push_back(std::string_view(million).substr(at, n));
    at += n;
  }
  const std::string millionDigest =
      "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  EXPECT_EQ(digestOf({million}), millionDigest);
  EXPECT_EQ(digestOf(cut), millionDigest);

  auto h = WindowsSystem().newSha256();
  ASSERT_TRUE(h);
  h->update("abc");
  EXPECT_TRUE(h->finish());
  EXPECT_FALSE(h->finish()) << "one digest per computation";
}

// ---------------------------------------------------------------------------------------------
// The download folder

std::wstring sidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"?";
  std::wstring out(text);
  LocalFree(text);
  return out;
}

// The protection as read back from the file system: owner, whether the DACL is protected, and
// each entry as "type flags mask sid".
struct Protection {
  std::wstring owner;
  bool isProtected = false;
  std::multiset<std::wstring> entries;
};

Protection protectionOf(const fs::path& p) {
  Protection out;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD rc = GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &owner, nullptr, &dacl, nullptr, &sd);
  if (rc != ERROR_SUCCESS) {
    out.owner = L"error " + std::to_wstring(rc);
    return out;
  }
  out.owner = owner ? sidText(owner) : L"none";
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  out.isProtected = control & SE_DACL_PROTECTED;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    std::wstring entry =
        std::to_wstring(header->AceType) + L" " + std::to_wstring(header->AceFlags) + L" ";
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      entry +=
          std::to_wstring(allowed->Mask) + L" " + sidText(const_cast<DWORD*>(&allowed->SidStart));
    }
    out.entries.insert(entry);
  }
  LocalFree(sd);
  return out;
}

// Full control for SYSTEM and the Administrators, inherited by files and folders inside; owned
// by the Administrators. Under Wine, which does not keep a DACL as given (it shows back what the
// mode bits say, and a grant to Everyone among them), at least nobody else is granted anything.
void expectIntendedProtection(const fs::path& p) {
  const Protection got = protectionOf(p);
  for (const auto& entry : got.entries) {
    const bool known = entry.ends_with(L" S-1-5-18") || entry.ends_with(L" S-1-5-32-544") ||
                       entry.ends_with(L" " + got.owner);
    EXPECT_TRUE(known) << narrow(entry) << " owner " << narrow(got.owner);
  }
  if (underWine()) return;
  const std::wstring inherit = std::to_wstring(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  const std::wstring allowed = std::to_wstring(ACCESS_ALLOWED_ACE_TYPE);
  const std::wstring full = std::to_wstring(FILE_ALL_ACCESS);
  EXPECT_EQ(narrow(got.owner), "S-1-5-32-544");
  EXPECT_TRUE(got.isProtected) << "inherits from the temporary folder";
  EXPECT_EQ(got.entries, (std::multiset<std::wstring>{
                             allowed + L" " + inherit + L" " + full + L" S-1-5-18",
                             allowed + L" " + inherit + L" " + full + L" S-1-5-32-544"}));
}

struct WindowsDownloadFolder : ::testing::Test {
  ScratchDir tmp{L"vesk update " + kPersian};
  WindowsSystem sys;
  fs::path folder = tmp.path() / L"VeskDNS-update";
  // What lies outside the folder and must survive its removal.
  fs::path outside = tmp.path() / L"elsewhere";

  WindowsDownloadFolder() {
    fs::create_directories(outside / L"inner");
    writeFile(outside / L"keep.txt", "keep");
    writeFile(outside / L"inner" / L"keep.txt", "keep");
  }
  std::optional<std::string> makeFresh() { return sys.freshPrivateFolder(utf8(folder)); }
  void expectFreshFolder() {
    EXPECT_FALSE(isLink(folder));
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    expectIntendedProtection(folder);
  }
  void expectOutsideIntact() {
    EXPECT_EQ(readFile(outside / L"keep.txt"), "keep");
    EXPECT_EQ(readFile(outside / L"inner" / L"keep.txt"), "keep");
  }
};

TEST_F(WindowsDownloadFolder, IsMadeWithItsParentsGrantingNobodyElse) {
  const fs::path deep = tmp.path() / L"a" / kPersian / L"VeskDNS-update";
  const auto err = sys.freshPrivateFolder(utf8(deep) + "\\");
  ASSERT_FALSE(err) << *err;
  ASSERT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(fs::is_empty(deep));
  expectIntendedProtection(deep);
  expectIntendedProtection(tmp.path() / L"a" / kPersian);
}

TEST_F(WindowsDownloadFolder, HasExactlyTheIntendedOwnerAndDacl) {
  if (underWine()) {
    GTEST_SKIP() << "Wine does not keep DACLs as given (it maps them onto mode bits): the "
                    "other tests check only that nobody else is granted anything";
  }
  const auto err = makeFresh();
  ASSERT_FALSE(err) << *err;
  expectIntendedProtection(folder);
}

TEST_F(WindowsDownloadFolder, AnOldFolderIsRemovedWithEverythingInIt) {
  // Made as anyone would make it, with the temporary folder's inherited DACL: the fresh one
  // must be a new folder, not this one taken over.
  fs::create_directories(folder / L"sub" / L"deeper");
  writeFile(folder / L"vesk-dns-setup-7.exe.part", "partial");
  writeFile(folder / L"sub" / L"deeper" / (kPersian + L".txt"), "x");
  writeFile(folder / L"read-only", "x");
  SetFileAttributesW((folder / L"read-only").c_str(), FILE_ATTRIBUTE_READONLY);
  const auto err = makeFresh();
  ASSERT_FALSE(err) << *err;
  expectFreshFolder();

  // Again over the folder it made itself.
  writeFile(folder / L"vesk-dns-setup-7.exe", "installer");
  ASSERT_FALSE(makeFresh());
  expectFreshFolder();
}

TEST_F(WindowsDownloadFolder, LinksAreRemovedAsLinksAndNeverFollowed) {
  if (underWine()) GTEST_SKIP() << "Wine makes neither junctions nor directory links";
  ASSERT_TRUE(makeFolderLink(folder, outside)) << "no junction made on Windows";
  ASSERT_TRUE(fs::exists(folder / L"keep.txt")) << "the link does not lead to its target";
  auto err = makeFresh();
  ASSERT_FALSE(err) << *err;
  expectFreshFolder();
  expectOutsideIntact();

  // Links inside the old folder, one of them a level down.
  ASSERT_TRUE(makeFolderLink(folder / L"to-dir", outside));
  fs::create_directories(folder / L"sub");
  ASSERT_TRUE(makeFolderLink(folder / L"sub" / L"to-inner", outside / L"inner"));
  err = makeFresh();
  ASSERT_FALSE(err) << *err;
  expectFreshFolder();
  expectOutsideIntact();
}

TEST_F(WindowsDownloadFolder, WhatCannotBeRemovedFailsTheCallAndStays) {
  // A plain file in the folder's place is removed like anything else standing there.
  writeFile(folder, "a file");
  auto err = makeFresh();
  ASSERT_FALSE(err) << *err;
  expectFreshFolder();
  fs::remove(folder);

  // One held open by another program (no sharing of deletion) cannot be: the call fails and
  // leaves it as it was, never a folder made beside or over it.
  writeFile(folder, "held");
  HANDLE held = CreateFileW(folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  err = makeFresh();
  CloseHandle(held);
  EXPECT_TRUE(err);
  EXPECT_TRUE(fs::is_regular_file(folder));
  EXPECT_EQ(readFile(folder), "held");

  // The same inside an old folder: the folder stays with what it holds.
  fs::remove(folder);
  fs::create_directories(folder);
  writeFile(folder / L"installer.exe", "held");
  held = CreateFileW((folder / L"installer.exe").c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  err = makeFresh();
  CloseHandle(held);
  EXPECT_TRUE(err);
  EXPECT_EQ(readFile(folder / L"installer.exe"), "held");

  // A file where a parent folder belongs.
  writeFile(tmp.path() / L"parent", "a file");
  EXPECT_TRUE(sys.freshPrivateFolder(utf8(tmp.path() / L"parent" / L"VeskDNS-update")));
  EXPECT_EQ(readFile(tmp.path() / L"parent"), "a file");
}

// ---------------------------------------------------------------------------------------------
// The launch

TEST(WindowsInstallerLaunch, InterpreterCommandLineKeepsTheTextAsWritten) {
  const std::string text =
      installerCommand("C:\\Users\\x y\\AppData\\Local\\Temp\\vesk-update\\vesk-dns-setup-7.exe",
                       "C:\\Program Files\\Vesk DNS\\VeskDNS.exe");
  // /D: no AutoRun commands from the registry, which the user's own HKCU can hold.
  EXPECT_EQ(interpreterCommandLine(widen(text)),
            L"cmd.exe /D /C \"ping -n 5 127.0.0.1 >nul & start \"\" /wait "
            L"\"C:\\Users\\x y\\AppData\\Local\\Temp\\vesk-update\\vesk-dns-setup-7.exe\" /S & "
            L"start \"\" \"C:\\Program Files\\Vesk DNS\\VeskDNS.exe\"\"");
}

// Waits until the copy of a fake program can be deleted, that is until it has ended, so that
// its folder can go.
void awaitEnd(const fs::path& exe) {
  eventually([&] { return DeleteFileW(exe.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; },
             30s);
}

TEST(WindowsInstallerLaunch, TheInterpreterReceivesTheLineByteForByteAndIsNotWaitedFor) {
  ScratchDir dir(L"vesk launch " + kPersian);
  const fs::path interpreter = dir.path() / (L"x y " + kPersian) / L"cmd.exe";
  fs::create_directories(interpreter.parent_path());
  fs::copy_file(wintest::exeDir() / L"vesk-fake-tool.exe", interpreter);
  const fs::path log = dir.path() / L"calls.log";
  const std::wstring eventName = L"vesk-launch-hold-" + std::to_wstring(GetCurrentProcessId());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
  ASSERT_TRUE(release);
  const fs::path window = dir.path() / L"window.log";
  ScopedEnv logVar(L"VESK_FAKE_LOG", log.wstring());
  ScopedEnv windowVar(L"VESK_FAKE_WINDOW", window.wstring());
  ScopedEnv holdVar(L"VESK_FAKE_HOLD", eventName);
  ScopedEnv exitVar(L"VESK_FAKE_EXIT", std::nullopt);

  const std::wstring installer =
      (dir.path() / (L"\u0628\u0647 \u200C\u0631\u0648\u0632") / L"vesk-dns-setup-7.exe").wstring();
  const std::wstring text = widen(installerCommand(
      narrow(installer), "C:\\Program Files\\Vesk DNS " + narrow(kPersian) + "\\VeskDNS.exe"));
  // The fake holds until released: a launch that waited for it would not come back.
  auto launched =
      std::async(std::launch::async, [&] { return startInterpreter(interpreter.wstring(), text); });
  const bool returned = launched.wait_for(30s) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the launch waits for the interpreter";
  SetEvent(release);
  const auto err = launched.get();
  CloseHandle(release);
  ASSERT_FALSE(err) << *err;
  EXPECT_TRUE(returned);

  ASSERT_TRUE(eventually([&] { return !readFile(log).empty(); }));
  EXPECT_EQ(readFile(log), narrow(interpreterCommandLine(text)) + "\n");
  // Hidden (SW_HIDE through STARTF_USESHOWWINDOW) and without a console window; the stand-in
  // writes that after its command line, so it is read once the stand-in has ended.
  awaitEnd(interpreter);
  EXPECT_EQ(readFile(window), "show 0 console-window 0\n");
}

TEST(WindowsInstallerLaunch, AMissingInterpreterIsAnError) {
  ScratchDir dir;
  const auto err = startInterpreter((dir.path() / L"cmd.exe").wstring(), L"exit");
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("cmd.exe"), std::string::npos) << *err;
}

// The system's own interpreter runs the real text: the installer with /S, then the program.
// Neither a cmd.exe nor a ping.exe in the current folder (which the elevated program does not
// choose) is started.
TEST(WindowsInstallerLaunch, TheSystemInterpreterRunsTheInstallerThenTheProgram) {
  ScratchDir dir(L"vesk launch " + kPersian);
  const fs::path folder = dir.path() / (L"x y " + kPersian);
  fs::create_directories(folder);
  const fs::path installer = folder / L"vesk-dns-setup-7.exe";
  const fs::path program = folder / L"Vesk DNS.exe";
  const fs::path planted = dir.path() / L"cmd.exe";
  const fs::path plantedPing = dir.path() / L"ping.exe";
  for (const auto& p : {installer, program, planted, plantedPing}) {
    fs::copy_file(wintest::exeDir() / L"vesk-fake-tool.exe", p);
  }
  const fs::path log = dir.path() / L"calls.log";
  ScopedEnv logVar(L"VESK_FAKE_LOG", log.wstring());
  ScopedEnv holdVar(L"VESK_FAKE_HOLD", std::nullopt);
  ScopedEnv exitVar(L"VESK_FAKE_EXIT", std::nullopt);
  // The user's temporary folder, which the installer must not unpack into; what the launched
  // programs see of the environment.
  const fs::path usersTemp = dir.path() / L"user temp";
  fs::create_directories(usersTemp);
  ScopedEnv temp(L"TEMP", usersTemp.wstring());
  ScopedEnv tmp(L"tmp", usersTemp.wstring());
  ScopedEnv kept(L"VESK_TEST_KEPT", L"kept " + kPersian);
  const fs::path seen = dir.path() / L"environment.log";
  ScopedEnv envLog(L"VESK_FAKE_ENV_LOG", seen.wstring());

  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const auto err = WindowsSystem().startInstaller(utf8(installer), utf8(program));
  fs::current_path(before);
  ASSERT_FALSE(err) << *err;

  // About four seconds of echo requests first.
  ASSERT_TRUE(eventually([&] { return readFile(log).find("Vesk DNS.exe") != std::string::npos; }))
      << readFile(log);
  std::istringstream lines(readFile(log));
  std::string first, second, rest;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, rest, '\0');
  EXPECT_NE(first.find(utf8(installer)), std::string::npos) << first;
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first.substr(first.size() - 3), " /S") << first;
  EXPECT_NE(second.find(utf8(program)), std::string::npos) << second;
  EXPECT_EQ(second.find("/S"), std::string::npos) << second;
  EXPECT_EQ(rest, "") << "the planted cmd.exe ran";
  EXPECT_EQ(first.find(" -n 5 "), std::string::npos) << "the planted ping.exe ran";
  for (const auto& p : {installer, program}) awaitEnd(p);

  // TEMP and TMP, whatever their case, are the installer's own folder, once each; the rest of
  // the program's environment is passed on.
  std::istringstream entries(readFile(seen));
  std::vector<std::string> temps;
  bool keptSeen = false;
  for (std::string entry; std::getline(entries, entry);) {
    const std::string name = entry.substr(0, entry.find('=', 1));
    if (_stricmp(name.c_str(), "TEMP") == 0 || _stricmp(name.c_str(), "TMP") == 0) {
      temps.push_back(entry);
    }
    keptSeen = keptSeen || entry == "VESK_TEST_KEPT=kept " + utf8(kPersian);
  }
  const std::string own = utf8(folder);
  EXPECT_EQ(temps, (std::vector<std::string>{"TEMP=" + own, "TMP=" + own}));
  EXPECT_TRUE(keptSeen) << readFile(seen);
}

}  // namespace
}  // namespace vesk
