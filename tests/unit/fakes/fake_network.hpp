#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/ports/network.hpp"

namespace vesk::test {

// A Network that records every change asked of it and answers from fields the test sets.
class FakeNetwork : public Network {
 public:
  struct Call {
    std::string op;  // "set", "restore", "install", "remove"
    std::vector<Adapter> adapters;
    std::vector<std::string> servers;  // for "set"; the executable for "install"
  };

  RawAdapterList raw;
  std::map<std::string, std::string> stored;  // guid -> static servers
  CommandOutcome setOutcome{true, std::nullopt};
  CommandOutcome restoreOutcome{true, std::nullopt};
  std::string dataRoot = "/nonexistent";
  // Runs as each change is asked for, before it is recorded (the test may look at files).
  std::function<void(const std::string& op)> onCall;
  std::function<void(const std::string& path)> onSync;

  RawAdapterList rawAdapters() override { return raw; }
  std::string staticDNS(const std::string& guid) override {
    std::lock_guard lock(m_);
    auto it = stored.find(guid);
    return it == stored.end() ? "" : it->second;
  }
  CommandOutcome setServers(const std::vector<Adapter>& adapters,
                            const std::vector<std::string>& servers) override {
    record({"set", adapters, servers});
    return setOutcome;
  }
  CommandOutcome restoreServers(const std::vector<Adapter>& adapters) override {
    record({"restore", adapters, {}});
    return restoreOutcome;
  }
  void installRestoreHook(const std::string& executable) override {
    record({"install", {}, {executable}});
  }
  void removeRestoreHook() override { record({"remove", {}, {}}); }
  std::string machineDataRoot() override { return dataRoot; }
  void syncFile(const std::string& path) override {
    if (onSync) onSync(path);
    std::lock_guard lock(m_);
    synced_.push_back(path);
  }

  bool replaceFile(const std::string& temp, const std::string& path) override {
    {
      std::lock_guard lock(m_);
      durable_.push_back("replace " + temp + " " + path);
    }
    return Network::replaceFile(temp, path);
  }
  // The folder changes made through the durable operations, in order.
  std::vector<std::string> durable() const {
    std::lock_guard lock(m_);
    return durable_;
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(m_);
    return calls_;
  }
  std::vector<std::string> ops() const {
    std::lock_guard lock(m_);
    std::vector<std::string> out;
    for (const auto& c : calls_) out.push_back(c.op);
    return out;
  }
  std::vector<std::string> synced() const {
    std::lock_guard lock(m_);
    return synced_;
  }

 private:
  void record(Call c) {
    if (onCall) onCall(c.op);
    std::lock_guard lock(m_);
    calls_.push_back(std::move(c));
  }
  mutable std::mutex m_;
  std::vector<Call> calls_;
  std::vector<std::string> synced_;
  std::vector<std::string> durable_;
};

}  // namespace vesk::test
