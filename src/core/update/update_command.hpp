#pragma once

#include <string>

namespace vesk {

// The text that Windows' command interpreter runs after "/C" to install an update: wait about
// four seconds (five echo requests to the loopback address, one second apart, output
// discarded) so that the program can quit, run the installer silently and wait for it, then
// start the program again. Both paths are the program's own; Windows paths hold no quotes.
std::string installerCommand(const std::string& installer, const std::string& program);

}  // namespace vesk
