#include "state_file.hpp"

#include "log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vesk::devservice {

LoadedState readStateFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return {};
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
  const std::string temp = path_ + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    logLine("STATE", "cannot write " + temp + ": " + std::strerror(errno));
    return;
  }
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += std::size_t(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path_.c_str()) != 0) {
    logLine("STATE", "cannot write " + path_ + ": " + std::strerror(errno));
    ::unlink(temp.c_str());
    return;
  }
  written_ = version;
}

}  // namespace vesk::devservice
