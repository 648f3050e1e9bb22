// The optional JSON file that keeps the accounts across restarts.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <string>

namespace vesk::devservice {

struct LoadedState {
  nlohmann::json state;  // null when the file does not exist yet
  std::string error;     // set when the file exists but cannot be used
};

LoadedState readStateFile(const std::string& path);

// Writes snapshots in version order: a snapshot older than the one already written is dropped,
// so concurrent changes never leave an older state on disk. Each write replaces the file
// atomically (a temporary file renamed over it) with owner-only permissions, since the file
// holds password hashes and session digests.
class StateWriter {
 public:
  explicit StateWriter(std::string path) : path_(std::move(path)) {}
  void write(const nlohmann::json& state, std::uint64_t version);

 private:
  const std::string path_;
  std::mutex fileMu_;  // guards only the file and written_
  std::uint64_t written_ = 0;
};

}  // namespace vesk::devservice
