#pragma once

#include <string>
#include <vector>

namespace vesk {

// The whole environment of the programs the Network port starts (Windows PowerShell and
// schtasks). They run elevated, and the environment this program inherited is the user's: a
// PSModulePath naming the user's Documents would let a planted module stand in for the DNS
// cmdlets, a TEMP in the profile would be theirs too. So the children get only what Windows
// itself defines, built from the system's own folders: SystemRoot and windir, SystemDrive,
// ComSpec, PATH and PATHEXT of the system, PSModulePath of $PSHOME\Modules only, TEMP and TMP
// under the Windows folder, ProgramData, ProgramFiles and PROCESSOR_ARCHITECTURE. Each entry is
// "NAME=value". `systemFolder` is the System folder the programs are started from.
std::vector<std::wstring> childEnvironment(const std::wstring& systemFolder);

// The entries as CreateProcess takes them with CREATE_UNICODE_ENVIRONMENT: sorted by name
// without regard to case, each ended by a null, the block by one more.
std::wstring environmentBlock(std::vector<std::wstring> entries);

}  // namespace vesk
