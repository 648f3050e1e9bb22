#pragma once

// The Windows API as the Winsock and WinHTTP code includes it: lean (a full <windows.h> brings
// the old winsock.h, which clashes with Winsock 2), without the min/max macros, with Winsock 2.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
