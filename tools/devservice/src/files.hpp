// Files of the stand-in: paths given as UTF-8 text, and the private, atomic replacement of the
// state file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::devservice {

// A path from UTF-8 text (the command line's encoding on every system here).
inline std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Replaces the file with `text` so that a reader sees the old or the new content, never a part:
// a temporary file beside it is written, flushed to disk and renamed over it. The new file is
// open to the current user only. Empty on success, else what failed.
std::string replaceFilePrivately(const std::string& path, std::string_view text);

}  // namespace vesk::devservice
