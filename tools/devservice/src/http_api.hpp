// The HTTP server library the routes are written against: cpp-httplib where the system has it
// built (Linux), else the stand-in's own server of the same interface.
#pragma once

#ifdef VESK_DEVSERVICE_MINI_HTTP
#include "mini_http.hpp"
namespace vesk::devservice {
namespace web = minihttp;
}
#else
#include <httplib.h>
namespace vesk::devservice {
namespace web = ::httplib;
}
#endif
