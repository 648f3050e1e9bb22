#pragma once

#include <string>
#include <vector>

#include "core/ports/network.hpp"

namespace vesk {

// Starts `program`, looked up on PATH, with exactly `args` (no shell), standard input from
// /dev/null; waits for it and collects standard output and standard error together in the
// order written.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace vesk
