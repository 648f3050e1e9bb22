#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace vesk {

// Whether the installer open as `installer` (its path is `installerPath`) may be started by
// the program at `ownPath`: when that program carries an Authenticode signature, the installer
// must carry one that WinVerifyTrust finds valid, from a signer of the same subject (the same
// publisher). An unsigned program accepts any installer. The reason when refused.
std::optional<std::string> checkInstallerSignature(HANDLE installer,
                                                   const std::wstring& installerPath,
                                                   const std::wstring& ownPath);

}  // namespace vesk
