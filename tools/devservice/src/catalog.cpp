#include "catalog.hpp"

#include "crypto.hpp"

namespace vesk::devservice {

using nlohmann::json;

std::string generatedInstaller() {
  // Large enough for a download to report several progress steps.
  std::string bytes = "Vesk DNS development installer; not a program.\n";
  bytes.reserve(300 * 1024);
  for (std::size_t i = bytes.size(); i < 300 * 1024; ++i)
    bytes.push_back(char((i * 7 + 13) & 0xff));
  return bytes;
}

Catalog::Catalog(Offer offer, std::string installer)
    : initial_(offer),
      installer_(std::make_shared<const std::string>(std::move(installer))),
      digest_(sha256Hex(*installer_)),
      offer_(std::move(offer)) {}

json Catalog::manifest(const std::string& base) const {
  std::lock_guard lock(mu_);
  return json{{"version_code", offer_.versionCode},
              {"version_name", offer_.versionName},
              {"url", offer_.url.value_or(base + kInstallerPath)},
              {"notes", offer_.notes},
              {"sha256", offer_.sha256.value_or(digest_)}};
}

Reply Catalog::change(const json& fields) {
  if (!fields.is_object()) return refusal(400, "bad_request");
  const auto is = [&](const char* name, auto test) {
    const auto it = fields.find(name);
    return it == fields.end() || test(*it);
  };
  const auto text = [](const json& v) { return v.is_string(); };
  const auto textOrNull = [](const json& v) { return v.is_string() || v.is_null(); };
  if (!is("version_code", [](const json& v) { return v.is_number_integer(); }) ||
      !is("version_name", text) || !is("notes", text) || !is("url", textOrNull) ||
      !is("sha256", textOrNull)) {
    return refusal(400, "bad_request");
  }
  std::lock_guard lock(mu_);
  offer_.versionCode = fields.value("version_code", offer_.versionCode);
  offer_.versionName = fields.value("version_name", offer_.versionName);
  offer_.notes = fields.value("notes", offer_.notes);
  for (auto [name, slot] : {std::pair{"url", &offer_.url}, std::pair{"sha256", &offer_.sha256}}) {
    const auto it = fields.find(name);
    if (it == fields.end()) continue;
    *slot = it->is_null() ? std::nullopt : std::optional<std::string>(it->get<std::string>());
  }
  return Reply{};
}

void Catalog::reset() {
  std::lock_guard lock(mu_);
  offer_ = initial_;
}

}  // namespace vesk::devservice
