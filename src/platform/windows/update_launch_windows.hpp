#pragma once

#include <string>

namespace vesk {

// The command line that starts cmd.exe with "/C" and `text`, so that the interpreter runs the
// text exactly as written.
std::wstring interpreterCommandLine(const std::wstring& text);

}  // namespace vesk
