#pragma once

#include <string_view>

namespace vesk {

enum class Mode { Desktop, RestoreDns, DiscardForeignJournal };

// Only the first argument counts, and only when it is exactly "--restore-dns" (the boot task)
// or "--discard-foreign-journal" (the installer).
inline Mode chooseMode(int argc, const char* const* argv) {
  if (argc < 2) return Mode::Desktop;
  const std::string_view first(argv[1]);
  if (first == "--restore-dns") return Mode::RestoreDns;
  if (first == "--discard-foreign-journal") return Mode::DiscardForeignJournal;
  return Mode::Desktop;
}

}  // namespace vesk
