/*
 * Gives tests a live https endpoint on the loopback address. A Certificate has to be built first
 * and outlive its use here, since the server loads both files when constructed; `made` tells
 * whether the openssl command succeeded. Destroying the server stops it and joins its thread.
 */
#pragma once

#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace vesk::test {

// A self-signed certificate for 127.0.0.1 in a fresh folder, made with the openssl tool.
struct Certificate {
  std::filesystem::path dir;
  Certificate() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/vesk-tls-XXXXXX";
    dir = ::mkdtemp(pattern);
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key().string() + "' -out '" + cert().string() + "' >/dev/null 2>&1";
    made = std::system(command.c_str()) == 0;
  }
  ~Certificate() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;
  std::filesystem::path key() const { return dir / "key.pem"; }
  std::filesystem::path cert() const { return dir / "cert.pem"; }
  bool made = false;
};

// An https server on a free loopback port, serving on its own thread.
class TlsServer {
 public:
  explicit TlsServer(const Certificate& c) : server(c.cert().c_str(), c.key().c_str()) {
    port_ = server.bind_to_any_port("127.0.0.1");
    // The port is bound before the thread starts, so base() is complete once the constructor
    // returns.
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TlsServer() {
    server.stop();
    thread_.join();
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

  httplib::SSLServer server;

 private:
  int port_ = 0;
  std::thread thread_;
};

}  // namespace vesk::test
