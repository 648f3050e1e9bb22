#pragma once

#include <string_view>

namespace vesk {

// A testing aid: when VESK_SHELL_TRACE names a file, the shell appends one line per milestone
// (assets served, page loaded, calls answered) so an automated test can see what the real window
// did. Off, and free, otherwise. Never records arguments or results.
void shellTrace(std::string_view line);

}  // namespace vesk
