// Console log of the stand-in: one line per event, written with a single call so that lines
// from different threads do not interleave. Never pass a password, token or request body here.
#pragma once

#include <string_view>

namespace vesk::devservice {

void logLine(std::string_view category, std::string_view text);

// Tests run the service in-process and keep their own output readable.
void setLogQuiet(bool quiet);

}  // namespace vesk::devservice
