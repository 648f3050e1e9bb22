#pragma once

#include <optional>
#include <string>

namespace vesk {

// The command line that starts cmd.exe with "/D" (no AutoRun commands from the registry), "/C"
// and `text`, so that the interpreter runs the text exactly as written.
std::wstring interpreterCommandLine(const std::wstring& text);

// This process's environment with TEMP and TMP set to `temp`, as a block for CreateProcessW.
std::wstring environmentWithTemp(const std::wstring& temp);

// Starts `interpreter` (a full path: nothing is searched for) with interpreterCommandLine(text)
// in the current folder `folder` (empty: this process's own), its window hidden and no
// console, and does not wait for it. It gets this process's environment, with TEMP and TMP set
// to `temp` unless that is empty.
std::optional<std::string> startInterpreter(const std::wstring& interpreter,
                                            const std::wstring& text,
                                            const std::wstring& folder = {},
                                            const std::wstring& temp = {});

}  // namespace vesk
