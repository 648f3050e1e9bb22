// WinHTTP on real Windows against a local TLS server: redirects within https are followed, the
// step down to http is not. Wine's WinHTTP trusts no test certificate, so this runs on Windows
// only, where the same executable skips nothing; the server is a small Python program beside
// the tests (native/https_redirect_server.py), its certificate made by the build.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/account/api.hpp"
#include "core/account/api_json.hpp"
#include "platform/windows/handle_windows.hpp"
#include "platform/windows/net/http_windows.hpp"
#include "windows/win_test_util.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The server, ended with the test.
struct ServerProcess {
  PROCESS_INFORMATION pi{};
  ~ServerProcess() {
    if (pi.hProcess) {
      TerminateProcess(pi.hProcess, 0);
      WaitForSingleObject(pi.hProcess, 5000);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

TEST(HttpsOnWindows, WinHttpFollowsHttpsButNeverStepsDownToHttp) {
  if (wintest::underWine()) GTEST_SKIP() << "Wine's WinHTTP trusts no test certificate";
  wchar_t python[MAX_PATH];
  if (!SearchPathW(nullptr, L"python.exe", nullptr, MAX_PATH, python, nullptr)) {
    GTEST_SKIP() << "no python.exe on PATH to serve https";
  }
  const fs::path native = wintest::exeDir() / L"native";
  wintest::MachineRoot root(native / L"tls.cer");
  ASSERT_TRUE(root.added()) << "the server's certificate could not be trusted (run elevated)";

  wintest::ScratchDir dir;
  const fs::path ports = dir.path() / L"ports";
  std::wstring command = L"\"" + std::wstring(python) + L"\" \"" +
                         (native / L"https_redirect_server.py").wstring() + L"\" \"" +
                         (native / L"tls.crt").wstring() + L"\" \"" +
                         (native / L"tls.key").wstring() + L"\" \"" + ports.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  ServerProcess server;
  ASSERT_TRUE(CreateProcessW(python, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &si, &server.pi));
  int securePort = 0, plainPort = 0;
  for (int i = 0; i < 200 && securePort == 0; ++i) {
    std::ifstream(ports) >> securePort >> plainPort;
    if (securePort == 0) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(securePort, 0) << "the server did not start";

  WindowsHttp http;
  ApiClient api(&http, 10s, "https://127.0.0.1:" + std::to_string(securePort), "0.3.2");
  const auto secure = api.request("GET", "/up", std::nullopt, "");
  ASSERT_TRUE(secure.ok()) << "the TLS set-up itself fails";
  EXPECT_EQ(secure.value, nlohmann::json::parse(R"({"at":"secure"})"));
  EXPECT_FALSE(api.request("GET", "/down", std::nullopt, "").ok()) << "stepped down to http";
  const auto seen = api.request("GET", "/seen", std::nullopt, "");
  ASSERT_TRUE(seen.ok());
  EXPECT_EQ(seen.value, nlohmann::json::parse(R"({"plain":0})")) << "the plain server was asked";
}

}  // namespace
}  // namespace vesk
