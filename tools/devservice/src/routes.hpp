// The HTTP routes of the stand-in, by area.
#pragma once

#include "service_state.hpp"

#include "http_api.hpp"

namespace vesk::devservice {

// The account API under /api/v1/.
void addApiRoutes(web::Server& server, ServiceState& state);

// The manifest and the installer under /download/; `scheme` is "http" or "https".
void addDownloadRoutes(web::Server& server, ServiceState& state, std::string scheme);

// Development controls under /dev/; the caller admits only loopback peers to them.
void addDevRoutes(web::Server& server, ServiceState& state);

}  // namespace vesk::devservice
