#pragma once

#include <string>

namespace vesk {

// The text that Windows' command interpreter runs after "/C" to install an update: wait about
// four seconds (five echo requests to the loopback address, one second apart, output
// discarded) so that the program can quit, run the installer silently and wait for it, then
// start the program again (no third step when `program` is empty). Both paths are the
// program's own; Windows paths hold no quotes.
// `ping` is the echo program, best given by its full path, which is then quoted: by name the
// interpreter looks in its current folder first.
std::string installerCommand(const std::string& installer, const std::string& program,
                             const std::string& ping = "ping");

}  // namespace vesk
