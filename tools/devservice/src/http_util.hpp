// Small helpers shared by the HTTP handlers.
#pragma once

#include "reply.hpp"

#include <nlohmann/json.hpp>
#include "http_api.hpp"

#include <optional>
#include <string>

namespace vesk::devservice {

inline void send(web::Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_content(reply.body.dump(), "application/json");
}

// The request body when it is one JSON object.
inline std::optional<nlohmann::json> objectBody(const web::Request& req) {
  nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

inline std::optional<std::string> textMember(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The token of an "Authorization: Bearer ..." header, or empty text.
inline std::string bearerToken(const web::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::size_t scheme = 7;  // "Bearer "
  if (header.size() <= scheme) return {};
  for (std::size_t i = 0; i < 6; ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != "bearer"[i]) return {};
  }
  if (header[6] != ' ') return {};
  return header.substr(scheme);
}

}  // namespace vesk::devservice
