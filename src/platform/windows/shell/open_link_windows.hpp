#pragma once

#include <string>

namespace vesk {

// Opens `url` in the default browser as the signed-in user. The program runs elevated, and a
// browser it started itself would run elevated too; so the desktop shell (Explorer), which runs
// unelevated, is asked to open it. When that cannot be done, the link is opened directly only
// if this process is not elevated. Returns whether it was opened; call on a thread with COM.
bool openLinkAsDesktopUser(const std::wstring& url);

}  // namespace vesk
