#pragma once

#include <string>
#include <vector>

#include "core/ports/network.hpp"

namespace vesk {

// The whole environment of every command this program starts. It runs as root, and what root
// inherited (PATH, LD_*, locale and pager settings of whoever started it) is not the commands'
// to see; the C locale keeps their output in the form that is parsed.
inline constexpr const char* kCommandEnvironment[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                                      "LANG=C", "LC_ALL=C", nullptr};

// The system's folders of the commands, in the order they are tried: Debian ships resolvectl
// in /usr/bin and systemctl in /bin (also /usr/bin once /usr is merged).
inline const std::vector<std::string> kSystemProgramFolders = {"/usr/bin", "/bin"};

// `name` in the first of `folders` that holds it as an executable file; empty when none does.
// Never the search path: that is the environment's.
std::string findProgram(const std::string& name, const std::vector<std::string>& folders);

// Starts `program`, an absolute path (a relative one is refused), with exactly `args` (no
// shell) and kCommandEnvironment alone, standard input from /dev/null; waits for it and
// collects standard output and standard error together in the order written.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace vesk
