// Command line of the stand-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::devservice {

struct Options {
  std::string httpHost = "127.0.0.1";
  int httpPort = 8787;  // 0 picks a free port
  std::vector<std::string> dnsAddresses = {"127.0.0.2", "127.0.0.3"};
  int dnsPort = 53;           // 0 picks a free port per address
  std::string stateFile;      // empty: accounts live in memory only
  std::string installerFile;  // empty: a generated stand-in installer
  // Served as the WebView2 runtime's bootstrapper; empty: none (404).
  std::string webview2BootstrapperFile;
  std::int64_t latestCode = 6;
  std::string latestName = "0.3.2";
  std::string latestNotes;
  int dnsDelayMs = 0;
  bool dnsSilent = false;
  std::string tlsCert;
  std::string tlsKey;
  bool quiet = false;
};

struct ParsedOptions {
  Options options;
  bool help = false;
  std::string error;  // set when the command line is not usable
};

// Why --tls-cert is refused by a build that serves plain HTTP only (the Windows one: its HTTP
// server has no TLS).
inline constexpr const char* kNoTlsInThisBuild =
    "this build serves plain HTTP only: --tls-cert and --tls-key need the Linux build";

ParsedOptions parseOptions(const std::vector<std::string>& args);
std::string usage();

}  // namespace vesk::devservice
