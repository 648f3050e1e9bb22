// Finding the installed WebView2 runtime: version rules, and the registry places of a
// registration, faked under the current user.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/windows/registry_windows.hpp"
#include "platform/windows/shell/webview2_runtime_windows.hpp"
#include "windows/win_test_util.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;
using Status = WebViewRuntime::Status;

// The runtime's folder of DLLs for this test's own processor.
#if defined(__aarch64__) || defined(_M_ARM64)
constexpr wchar_t kOwnArch[] = L"arm64";
constexpr wchar_t kOtherArch[] = L"x64";
#else
constexpr wchar_t kOwnArch[] = L"x64";
constexpr wchar_t kOtherArch[] = L"arm64";
#endif

// What an unelevated process accepts: the user's registration too, its DLL anywhere.
const WebViewSearch kAnyRegistration{};

TEST(WebViewVersion, ParsesFourNumbersAndNothingElse) {
  struct Case {
    const wchar_t* text;
    std::optional<WebViewVersion> want;
  } cases[] = {
      {L"94.0.992.31", WebViewVersion{{94, 0, 992, 31}}},
      {L"120.0.2210.91", WebViewVersion{{120, 0, 2210, 91}}},
      {L"0.0.0.0", WebViewVersion{{0, 0, 0, 0}}},
      {L"", std::nullopt},
      {L"94", std::nullopt},
      {L"94.0.992", std::nullopt},
      {L"94.0.992.31.1", std::nullopt},
      {L"94..992.31", std::nullopt},
      {L"94.0.992.", std::nullopt},
      {L".94.0.992", std::nullopt},
      {L"94.0.992.31 ", std::nullopt},
      {L"-94.0.992.31", std::nullopt},
      {L"94.0.992.3a", std::nullopt},
      {L"1234567890.0.0.0", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseWebViewVersion(c.text), c.want) << "\"" << wintest::utf8(c.text) << "\"";
  }
}

TEST(WebViewVersion, ComparesPartByPartAsNumbers) {
  auto atLeastMinimum = [](const wchar_t* text) {
    return *parseWebViewVersion(text) >= kMinimumWebView;
  };
  EXPECT_TRUE(atLeastMinimum(L"94.0.992.31"));
  EXPECT_TRUE(atLeastMinimum(L"94.0.1000.0")) << "1000 > 992, though \"1000\" < \"992\" as text";
  EXPECT_TRUE(atLeastMinimum(L"100.0.0.0"));
  EXPECT_FALSE(atLeastMinimum(L"94.0.992.30"));
  EXPECT_FALSE(atLeastMinimum(L"93.9.9999.9999"));
  EXPECT_FALSE(atLeastMinimum(L"9.100.0.0"));
}

// Registrations written under HKEY_CURRENT_USER for one test and removed afterwards. The
// machine-wide place must be empty, as it is under Wine.
class WebViewRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RegKey(HKEY_LOCAL_MACHINE, kWebViewClientsKey, KEY_WOW64_32KEY).valid()) {
      GTEST_SKIP() << "a runtime is registered for the machine";
    }
    removeKeys();
  }
  void TearDown() override { removeKeys(); }

  static void setValue(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
  }
  static void removeKeys() {
    for (const wchar_t* key : {kWebViewClientsKey, kWebViewClientStateKey}) {
      RegDeleteKeyExW(HKEY_CURRENT_USER, key, KEY_WOW64_32KEY, 0);
    }
  }
  // An installed version folder with the DLL for this process's architecture.
  fs::path installVersion(const std::wstring& version) {
    const fs::path folder = dir_.path() / L"Application" / version;
    fs::create_directories(folder / L"EBWebView" / kOwnArch);
    std::ofstream(folder / L"EBWebView" / kOwnArch / L"EmbeddedBrowserWebView.dll") << "MZ";
    return folder;
  }

  wintest::ScratchDir dir_;
};

TEST_F(WebViewRegistration, NothingRegisteredIsMissing) {
  EXPECT_EQ(findWebViewRuntime(kAnyRegistration).status, Status::Missing);
}

TEST_F(WebViewRegistration, VersionZeroOrGarbageIsMissing) {
  for (const wchar_t* pv : {L"0.0.0.0", L"", L"not a version"}) {
    setValue(kWebViewClientsKey, L"pv", pv);
    EXPECT_EQ(findWebViewRuntime(kAnyRegistration).status, Status::Missing) << wintest::utf8(pv);
  }
}

TEST_F(WebViewRegistration, OlderThanTheMinimumIsTooOldAndNamesItsVersion) {
  setValue(kWebViewClientsKey, L"pv", L"93.0.961.52");
  setValue(kWebViewClientStateKey, L"EBWebView", installVersion(L"93.0.961.52").wstring());
  const WebViewRuntime found = findWebViewRuntime(kAnyRegistration);
  EXPECT_EQ(found.status, Status::TooOld);
  EXPECT_EQ(found.version, L"93.0.961.52");
  EXPECT_TRUE(found.dll.empty());
}

TEST_F(WebViewRegistration, ReadyWithTheDllOfTheRegisteredFolder) {
  const fs::path folder = installVersion(L"120.0.2210.91");
  setValue(kWebViewClientsKey, L"pv", L"120.0.2210.91");
  setValue(kWebViewClientStateKey, L"EBWebView", folder.wstring());
  const WebViewRuntime found = findWebViewRuntime(kAnyRegistration);
  EXPECT_EQ(found.status, Status::Ready);
  EXPECT_EQ(found.version, L"120.0.2210.91");
  EXPECT_EQ(fs::path(found.dll), folder / L"EBWebView" / kOwnArch / L"EmbeddedBrowserWebView.dll");
}

TEST_F(WebViewRegistration, ReadyThroughTheInstallLocationWhenTheFolderIsNotRecorded) {
  const fs::path folder = installVersion(L"120.0.2210.91");
  setValue(kWebViewClientsKey, L"pv", L"120.0.2210.91");
  setValue(kWebViewClientsKey, L"location", (dir_.path() / L"Application").wstring());
  const WebViewRuntime found = findWebViewRuntime(kAnyRegistration);
  EXPECT_EQ(found.status, Status::Ready);
  EXPECT_EQ(fs::path(found.dll), folder / L"EBWebView" / kOwnArch / L"EmbeddedBrowserWebView.dll");
}

TEST_F(WebViewRegistration, InstalledOnlyForAnotherProcessorIsReportedAsSuch) {
  // As an x64 program on ARM64 Windows finds the runtime's arm64 folder only.
  const fs::path folder = dir_.path() / L"Application" / L"120.0.2210.91";
  fs::create_directories(folder / L"EBWebView" / kOtherArch);
  std::ofstream(folder / L"EBWebView" / kOtherArch / L"EmbeddedBrowserWebView.dll") << "MZ";
  setValue(kWebViewClientsKey, L"pv", L"120.0.2210.91");
  setValue(kWebViewClientStateKey, L"EBWebView", folder.wstring());
  const WebViewRuntime found = findWebViewRuntime(kAnyRegistration);
  EXPECT_EQ(found.status, Status::OtherArchitecture);
  EXPECT_EQ(found.version, L"120.0.2210.91");
  EXPECT_TRUE(found.dll.empty());
}

TEST_F(WebViewRegistration, RegisteredButWithoutItsDllIsMissing) {
  setValue(kWebViewClientsKey, L"pv", L"120.0.2210.91");
  setValue(kWebViewClientStateKey, L"EBWebView",
           (dir_.path() / L"Application" / L"120.0.2210.91").wstring());
  EXPECT_EQ(findWebViewRuntime(kAnyRegistration).status, Status::Missing);
}

// Elevated, as the program runs, the user's registration is not looked at: any unelevated
// program of the user could have written it, and the DLL it names is loaded into this process.
TEST_F(WebViewRegistration, ElevatedOnlyTheMachinesRegistrationUnderProgramFilesCounts) {
  const fs::path folder = installVersion(L"120.0.2210.91");
  setValue(kWebViewClientsKey, L"pv", L"120.0.2210.91");
  setValue(kWebViewClientStateKey, L"EBWebView", folder.wstring());
  ASSERT_EQ(findWebViewRuntime(kAnyRegistration).status, Status::Ready);

  WebViewSearch elevated;
  elevated.currentUser = false;
  elevated.dllFolders = {L"C:\\Program Files (x86)", L"C:\\Program Files"};
  EXPECT_EQ(findWebViewRuntime(elevated).status, Status::Missing) << "HKCU was believed";

  // Under the allowed folders only: a look-alike prefix is not inside.
  WebViewSearch lookalike = kAnyRegistration;
  lookalike.dllFolders = {(dir_.path() / L"Applic").wstring()};
  EXPECT_EQ(findWebViewRuntime(lookalike).status, Status::Missing);
  lookalike.dllFolders = {(dir_.path() / L"Application").wstring()};
  EXPECT_EQ(findWebViewRuntime(lookalike).status, Status::Ready);
}

// The program's own search, in a process that is elevated as the program is (Wine's are).
TEST_F(WebViewRegistration, TheProgramsOwnSearchIgnoresTheUsersRegistrationWhenElevated) {
  const WebViewSearch own = webViewSearchForThisProcess();
  if (own.currentUser) GTEST_SKIP() << "this process is not elevated";
  EXPECT_FALSE(own.dllFolders.empty());
  const fs::path folder = installVersion(L"120.0.2210.91");
  setValue(kWebViewClientsKey, L"pv", L"120.0.2210.91");
  setValue(kWebViewClientStateKey, L"EBWebView", folder.wstring());
  EXPECT_EQ(findWebViewRuntime().status, Status::Missing);
}

TEST(WebViewVariables, EveryWebView2VariableIsClearedWhateverItsCase) {
  wintest::ScopedEnv folder(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\planted");
  wintest::ScopedEnv args(L"webview2_additional_browser_arguments", L"--remote-debugging-port=1");
  wintest::ScopedEnv data(L"WebView2_User_Data_Folder", L"C:\\planted");
  wintest::ScopedEnv other(L"VESK_KEEP", L"kept");
  clearWebViewVariables();
  for (const wchar_t* name :
       {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
        L"WEBVIEW2_USER_DATA_FOLDER"}) {
    EXPECT_EQ(GetEnvironmentVariableW(name, nullptr, 0), 0u) << wintest::utf8(name);
  }
  EXPECT_GT(GetEnvironmentVariableW(L"VESK_KEEP", nullptr, 0), 0u);
}

}  // namespace
}  // namespace vesk
