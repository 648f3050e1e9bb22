// What a handler of the account API answers: a status and a JSON object. Refusals carry the
// error kind in the member "error", the one member the client reads from a refusal.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vesk::devservice {

struct Reply {
  int status = 200;
  nlohmann::json body = nlohmann::json::object();
};

inline Reply refusal(int status, std::string kind) {
  return Reply{status, nlohmann::json{{"error", std::move(kind)}}};
}

}  // namespace vesk::devservice
