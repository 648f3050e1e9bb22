#include "core/update/update_manifest.hpp"

#include "core/account/api_json.hpp"

namespace vesk {

AppUpdate decodeManifest(const nlohmann::json& manifest) {
  AppUpdate u;
  u.VersionCode = jsonInt64(manifest, "version_code");
  u.VersionName = jsonText(manifest, "version_name");
  u.URL = jsonText(manifest, "url");
  u.Notes = jsonText(manifest, "notes");
  u.SHA256 = jsonText(manifest, "sha256");
  return u;
}

bool acceptableUpdateAddress(std::string_view url, std::string_view apiBase) {
  // The prefixes are compared byte for byte: "HTTPS://" is not taken for https.
  if (url.size() >= 8 && url.starts_with("https://")) return true;
  return apiBase.starts_with("http://") && url.size() >= 7 && url.starts_with("http://");
}

ApiResult<std::optional<AppUpdate>> apiLatestApp(const ApiClient& api, std::string_view manifestURL,
                                                 std::string_view apiBase) {
  auto res = api.request("GET", manifestURL, std::nullopt, "");
  if (!res.ok()) return {std::nullopt, std::move(res.error)};
  AppUpdate offer = decodeManifest(res.value);
  if (offer.VersionCode <= 0 || !acceptableUpdateAddress(offer.URL, apiBase)) return {};
  return {std::move(offer), std::nullopt};
}

}  // namespace vesk
