#include "state_file.hpp"

#include "files.hpp"
#include "log.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vesk::devservice {

LoadedState readStateFile(const std::string& path) {
  std::error_code missing;
  if (!std::filesystem::exists(pathOf(path), missing) && !missing) return {};
  std::ifstream in(pathOf(path), std::ios::binary);
  if (!in) {
    return {nullptr, "cannot open " + path + ": " + std::strerror(errno)};
  }
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json state = nlohmann::json::parse(text.str(), nullptr, false);
  if (state.is_discarded() || !state.is_object()) {
    return {nullptr, path + " is not a JSON object"};
  }
  return {std::move(state), ""};
}

void StateWriter::write(const nlohmann::json& state, std::uint64_t version) {
  const std::string text = state.dump(2) + "\n";
  std::lock_guard lock(fileMu_);
  if (version <= written_) return;
  if (const std::string error = replaceFilePrivately(path_, text); !error.empty()) {
    logLine("STATE", error);
    return;
  }
  written_ = version;
}

}  // namespace vesk::devservice
