// The place from which SYSTEM's boot task and the updater's elevated launcher run the program:
// its final path, with the file, its folder and every folder above it up to the volume's root
// judged by owner and DACL. Wine keeps neither owners nor DACLs, so the walk is shown with a
// table of descriptors per path; the path's resolution is the file system's own.
#include <windows.h>
// after windows.h
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/program_place_windows.hpp"
#include "platform/windows/system_windows.hpp"
#include "platform/windows/text_windows.hpp"
#include "windows/win_test_util.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;
using wintest::ScopedEnv;
using wintest::ScratchDir;

// As the installer makes the program's folder: the Administrators', SYSTEM and they alone may
// change it, the Users read it.
constexpr wchar_t kAdminsOnly[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
// The installed program file, with what it inherits from that folder.
constexpr wchar_t kProgram[] = L"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)";
// C:\ of a standard install: Authenticated Users may create folders in it (0x4) and change
// what they make there (inherit-only), Users read it.
constexpr wchar_t kDriveRoot[] =
    L"O:SYD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
    L"(A;OICIIO;SDGXGWGR;;;AU)(A;;0x4;;;AU)";
// Program Files: TrustedInstaller's; SYSTEM and the Administrators may change it, the Users
// and app packages read it.
#define VESK_TI L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
constexpr wchar_t kProgramFiles[] =
    L"O:" VESK_TI L"D:PAI(A;;FA;;;" VESK_TI L")(A;CIIO;GA;;;" VESK_TI
    L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
    L"(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;S-1-15-2-1)";
#undef VESK_TI
// A signed-in user's own folder.
constexpr wchar_t kUsersOwn[] =
    L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)";

// The Administrators' folder granting the Users `rights` besides.
std::wstring adminsGranting(const std::wstring& rights) {
  return std::wstring(kAdminsOnly) + L"(A;;" + rights + L";;;BU)";
}

// Stands for a descriptor of the Administrators with no DACL at all (everyone may do anything),
// which SDDL cannot say on every system.
constexpr wchar_t kNoDacl[] = L"no DACL";

std::unique_ptr<void, LocalFreer> withoutDacl() {
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  alignas(8) BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof admins;
  CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size);
  SetSecurityDescriptorOwner(&sd, admins, FALSE);
  SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
  DWORD length = 0;
  MakeSelfRelativeSD(&sd, nullptr, &length);
  std::unique_ptr<void, LocalFreer> out(LocalAlloc(LMEM_FIXED, length));
  if (!out || !MakeSelfRelativeSD(&sd, out.get(), &length)) return nullptr;
  return out;
}

// Answers from a table of SDDL by path, and keeps the paths it was asked for.
struct TableReader {
  std::map<std::wstring, std::wstring> sddl;
  std::map<std::wstring, std::string> errors;
  std::vector<std::wstring> asked;

  SecurityReader reader() {
    return [this](const std::wstring& path, bool) {
      asked.push_back(path);
      EntrySecurity out;
      if (auto e = errors.find(path); e != errors.end()) {
        out.error = e->second;
        return out;
      }
      const auto it = sddl.find(path);
      if (it == sddl.end()) {
        out.error = "not in the table";
        return out;
      }
      if (it->second == kNoDacl) {
        out.descriptor = withoutDacl();
        return out;
      }
      PSECURITY_DESCRIPTOR sd = nullptr;
      if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(it->second.c_str(), SDDL_REVISION_1,
                                                                &sd, nullptr)) {
        out.error = "bad SDDL in the table";
        return out;
      }
      out.descriptor.reset(sd);
      return out;
    };
  }
};

const std::wstring kExe = LR"(C:\Program Files\Vesk DNS\VeskDNS.exe)";

// The program as installed under Program Files.
std::map<std::wstring, std::wstring> installed() {
  return {{kExe, kProgram},
          {LR"(C:\Program Files\Vesk DNS)", kAdminsOnly},
          {LR"(C:\Program Files)", kProgramFiles},
          {LR"(C:\)", kDriveRoot}};
}

TEST(ProgramPlace, EveryFolderUpToTheRootIsJudgedAndOnlyTheAdministratorsMayReplaceOne) {
  ScopedEnv realOwners(L"VESK_TEST_TRUSTED_OWNER", std::nullopt);
  struct Case {
    const char* what;
    std::wstring path;
    std::map<std::wstring, std::wstring> changed;  // over installed()
    std::map<std::wstring, std::string> errors;
    const char* refusal;  // null: accepted
  };
  const std::wstring custom = LR"(C:\VeskTest\VeskDNS.exe)";
  const std::wstring inProfile = LR"(C:\Users\u\Apps\Vesk\VeskDNS.exe)";
  const Case cases[] = {
      {"installed under Program Files", kExe, {}, {}, nullptr},
      {"the final path as the system writes it, \\\\?\\ first", LR"(\\?\)" + kExe, {}, {}, nullptr},
      {"a custom folder the installer made in C:\\",
       custom,
       {{custom, kProgram}, {LR"(C:\VeskTest)", kAdminsOnly}},
       {},
       nullptr},
      {"a folder above lets others add files and folders beside the path's next part",
       kExe,
       {{LR"(C:\Program Files)", adminsGranting(L"0x6")}},
       {},
       nullptr},
      {"a folder above grants others only what it passes on to new entries",
       kExe,
       {{LR"(C:\Program Files)", std::wstring(kAdminsOnly) + L"(A;OICIIO;FA;;;BU)"}},
       {},
       nullptr},

      {"straight in C:\\, where Authenticated Users may add a folder beside it",
       LR"(C:\VeskDNS.exe)",
       {{LR"(C:\VeskDNS.exe)", kProgram}},
       {},
       "C:\\: grants S-1-5-11"},
      {"under a folder of the user's own profile",
       inProfile,
       {{inProfile, kProgram},
        {LR"(C:\Users\u\Apps\Vesk)", kAdminsOnly},
        {LR"(C:\Users\u\Apps)", kUsersOwn},
        {LR"(C:\Users\u)", kUsersOwn},
        {LR"(C:\Users)", kAdminsOnly}},
       {},
       "C:\\Users\\u\\Apps: owned by S-1-5-21-1-2-3-1001"},
      {"a folder above lets others delete what is in it",
       kExe,
       {{LR"(C:\Program Files)", adminsGranting(L"0x40")}},
       {},
       "C:\\Program Files: grants S-1-5-32-545"},
      {"a folder on the path lets others delete it",
       kExe,
       {{LR"(C:\Program Files)", adminsGranting(L"SD")}},
       {},
       "C:\\Program Files: grants"},
      {"a folder above lets others change its DACL",
       kExe,
       {{LR"(C:\Program Files)", adminsGranting(L"WD")}},
       {},
       "C:\\Program Files: grants"},
      {"a folder above lets others take it",
       kExe,
       {{LR"(C:\)", adminsGranting(L"WO")}},
       {},
       "C:\\: grants"},
      {"a folder above with no DACL at all",
       kExe,
       {{LR"(C:\Program Files)", kNoDacl}},
       {},
       "C:\\Program Files: no DACL"},
      {"the program's folder lets others add a file (a DLL) beside it",
       kExe,
       {{LR"(C:\Program Files\Vesk DNS)", adminsGranting(L"0x2")}},
       {},
       "C:\\Program Files\\Vesk DNS: grants"},
      {"the program's folder grants others generic write",
       kExe,
       {{LR"(C:\Program Files\Vesk DNS)", adminsGranting(L"GW")}},
       {},
       "C:\\Program Files\\Vesk DNS: grants"},
      {"the program file lets others write it",
       kExe,
       {{kExe, std::wstring(kProgram) + L"(A;;0x2;;;BU)"}},
       {},
       "VeskDNS.exe: grants"},
      {"a junction on the way, found after the path was resolved",
       kExe,
       {},
       {{LR"(C:\Program Files)", "a junction or link"}},
       "C:\\Program Files: a junction or link"},
      {"on a network share",
       LR"(\\?\UNC\server\share\Vesk\VeskDNS.exe)",
       {},
       {},
       "on a network share"},
      {"on a volume without a drive letter",
       LR"(\\?\Volume{00000000-0000-0000-0000-000000000000}\VeskDNS.exe)",
       {},
       {},
       "not a path on a drive letter"},
      {"a path that steps back up",
       LR"(C:\Program Files\Vesk DNS\..\VeskDNS.exe)",
       {},
       {},
       "not a path on a drive letter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableReader table;
    table.sddl = installed();
    for (const auto& [path, sddl] : c.changed) table.sddl[path] = sddl;
    table.errors = c.errors;
    const ProgramPlace got = checkProgramPlace(c.path, table.reader());
    if (!c.refusal) {
      ASSERT_FALSE(got.refused) << *got.refused;
      const std::wstring plain = c.path.starts_with(LR"(\\?\)") ? c.path.substr(4) : c.path;
      EXPECT_EQ(got.path, plain);
      // The file, its folder, then each folder above it in turn, up to the root.
      std::vector<std::wstring> want;
      for (fs::path p = plain;; p = p.parent_path()) {
        want.push_back(p.wstring());
        if (p == p.root_path()) break;
      }
      EXPECT_EQ(table.asked, want);
    } else {
      ASSERT_TRUE(got.refused) << "accepted";
      EXPECT_NE(got.refused->find(c.refusal), std::string::npos) << *got.refused;
      EXPECT_TRUE(got.path.empty());
    }
  }
}

// Wine's name of `p` on the Unix side through its Z: drive, which is a link to the Unix
// root: another path to the same file. Empty where there is no such drive (Windows).
std::wstring throughWinesRootDrive(const fs::path& p) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!unixName) return {};
  char* name = unixName(p.c_str());
  if (!name) return {};
  std::wstring out = L"Z:" + widen(name);
  HeapFree(GetProcessHeap(), 0, name);
  std::replace(out.begin(), out.end(), L'/', L'\\');
  return out;
}

std::wstring lower(std::wstring s) {
  std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towlower(c); });
  return s;
}

// Started by a path through a junction (Windows), or through Wine's Z: drive, a link to the
// Unix root (Wine makes no junctions), the program is judged, and named, by the path of the
// file itself: the link could be pointed elsewhere once the task holds its name.
TEST(ProgramPlace, APathThroughALinkGivesWayToTheFinalPath) {
  ScratchDir dir;
  const fs::path real = dir.path() / L"real";
  fs::create_directories(real);
  fs::copy_file(wintest::exeDir() / L"vesk-fake-tool.exe", real / L"VeskDNS.exe");
  std::wstring image, link;
  if (wintest::makeFolderLink(dir.path() / L"link", real)) {
    link = (dir.path() / L"link").wstring();
  } else {
    link = throughWinesRootDrive(real);
    ASSERT_FALSE(link.empty()) << "neither a junction nor another drive to the folder";
  }
  image = link + L"\\VeskDNS.exe";
  ASSERT_TRUE(fs::exists(image)) << "the link does not lead to the program";

  // Everything the walk reads is the Administrators' here: only the path is in question.
  std::vector<std::wstring> asked;
  const SecurityReader allProtected = [&](const std::wstring& path, bool folder) {
    asked.push_back(path);
    EntrySecurity out;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(folder ? kAdminsOnly : kProgram,
                                                         SDDL_REVISION_1, &sd, nullptr);
    out.descriptor.reset(sd);
    return out;
  };
  ScopedEnv realOwners(L"VESK_TEST_TRUSTED_OWNER", std::nullopt);
  const ProgramPlace got = protectedProgram(image, allProtected);
  ASSERT_FALSE(got.refused) << *got.refused;
  EXPECT_EQ(lower(got.path), lower((real / L"VeskDNS.exe").wstring()));
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(lower(asked.front()), lower(got.path));
  for (const auto& p : asked) {
    EXPECT_FALSE(lower(p).starts_with(lower(link))) << narrow(p);
  }
}

// The system's own answer, without a table: Wine reports every file as the signed-in user's,
// which a release never trusts, so there the program has no protected place; with the
// development builds' stand-in for owners it is the test program's own final path. A folder
// that does not exist has no descriptor to read.
TEST(ProgramPlace, TheSystemsOwnersDecide) {
  const fs::path program = wintest::exeDir() / L"vesk_windows_tests.exe";
  if (wintest::underWine() && wintest::underAFolderOthersMayChange(program)) {
    GTEST_SKIP() << "this build lies below a folder others may change (such as /tmp under Wine), "
                    "where the program rightly has no protected place";
  }
  {
    ScopedEnv realOwners(L"VESK_TEST_TRUSTED_OWNER", std::nullopt);
    EXPECT_EQ(WindowsSystem().protectedExecutable(), "")
        << "a place the signed-in user owns was accepted";
  }
  ScopedEnv self(L"VESK_TEST_TRUSTED_OWNER", L"self");
  const std::string place = WindowsSystem().protectedExecutable();
  EXPECT_EQ(lower(widen(place)), lower(program.wstring()));
  ScratchDir dir;
  EXPECT_TRUE(readEntrySecurity((dir.path() / L"absent").wstring(), true).error);
  EXPECT_FALSE(readEntrySecurity(dir.path().wstring(), true).error);
}

}  // namespace
}  // namespace vesk
