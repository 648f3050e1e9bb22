#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "build_settings.hpp"

namespace vesk {

// Appends the line to the trace file; development builds only.
void writeShellTrace(std::string_view line);
bool shellTraceFileOpen();

// A testing aid of development builds: when VESK_SHELL_TRACE names a file, the shell appends
// one line per milestone (assets served, page loaded, calls answered) so an automated test can
// see what the real window did. Never records arguments or results. A release build leaves it
// out altogether: whoever sets a variable in the user's environment could otherwise make the
// elevated program append to any file.
inline void shellTrace(std::string_view line) {
  if constexpr (build::testHooks) writeShellTrace(line);
}

// Whether lines are being traced: a line that costs work to make is made only then.
inline bool shellTraceOn() {
  if constexpr (build::testHooks) return shellTraceFileOpen();
  return false;
}

// "call <method> ok|error|unanswered" for a page call and its answer.
void traceBridgeCall(std::string_view method, const std::optional<std::string>& answer);

}  // namespace vesk
