#pragma once

#include <string_view>

namespace vesk {

enum class Mode { Desktop, RestoreDns };

// Only the first argument counts, and only when it is exactly "--restore-dns".
inline Mode chooseMode(int argc, const char* const* argv) {
  return argc > 1 && std::string_view(argv[1]) == "--restore-dns" ? Mode::RestoreDns
                                                                  : Mode::Desktop;
}

}  // namespace vesk
