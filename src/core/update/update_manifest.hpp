#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/account/api.hpp"
#include "core/app/state.hpp"

namespace vesk {

// The five members of the update manifest; members of another type read as empty or 0.
AppUpdate decodeManifest(const nlohmann::json& manifest);

// Whether an installer may be fetched from `url`: https always (in lower case, as written),
// plain http only while the service itself is configured on plain http.
bool acceptableUpdateAddress(std::string_view url, std::string_view apiBase);

// Fetches the manifest at `manifestURL` without a token. Errors of the request come back
// unchanged; a manifest without a positive version code or with an unacceptable address is no
// offer (nullopt, no error).
ApiResult<std::optional<AppUpdate>> apiLatestApp(const ApiClient& api, std::string_view manifestURL,
                                                 std::string_view apiBase);

}  // namespace vesk
