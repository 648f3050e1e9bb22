#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesk::test {

// An in-process HTTP server on a free loopback port. Handlers may hold a request until the
// test ends, to play a server that never answers or stalls in the middle of a body.
class LocalServer {
 public:
  LocalServer() {
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    // stop() before the server runs would be lost and leave listen() running for ever.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalServer() {
    release();
    server.stop();
    thread_.join();
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Blocks the calling handler until the test ends.
  void hold() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return released_; });
  }
  // Waits up to `d` unless the test ends first; true when it ended.
  bool released(std::chrono::milliseconds d) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, d, [this] { return released_; });
  }
  void release() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }

  void record(const httplib::Request& r) {
    std::lock_guard lock(m_);
    seen_.push_back(r);
  }
  std::vector<httplib::Request> seen() {
    std::lock_guard lock(m_);
    return seen_;
  }

  httplib::Server server;

 private:
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
  std::vector<httplib::Request> seen_;
};

}  // namespace vesk::test
