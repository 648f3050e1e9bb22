/*
 * Turns account operations into single calls of ApiClient::request and reduces each JSON answer to
 * the value its caller needs. Sign-in and verification send no token and pass through a shared
 * check that insists on receiving one; the other calls send the token they are given. Failures
 * from request are handed on unchanged, so callers see the same status and kind.
 */
#include <utility>

#include "core/account/api.hpp"
#include "core/account/api_json.hpp"

namespace vesk {
namespace {

// The token of a sign-in or verification answer: non-empty text, or the call fails.
ApiResult<std::string> takeToken(ApiResult<nlohmann::json> res) {
  if (!res.ok()) return {{}, std::move(res.error)};
  std::string token = jsonText(res.value, "token");
  // A successful answer whose token is missing, empty or not text becomes 500 "no_token" here,
  // since jsonText reads all three as empty.
  if (token.empty()) return {{}, APIError{500, "no_token"}};
  return {std::move(token), std::nullopt};
}

}  // namespace

ApiResult<std::string> ApiClient::apiLogin(const std::string& email,
                                           const std::string& password) const {
  return takeToken(request("POST", "/api/v1/auth/login",
                           TextFields{{"email", email}, {"password", password}}, ""));
}

ApiResult<std::string> ApiClient::apiVerify(const std::string& email,
                                            const std::string& code) const {
  return takeToken(
      request("POST", "/api/v1/auth/verify", TextFields{{"email", email}, {"code", code}}, ""));
}

ApiResult<nlohmann::json> ApiClient::apiLogout(const std::string& token) const {
  return request("POST", "/api/v1/auth/logout", std::nullopt, token);
}

ApiResult<std::string> ApiClient::apiRegisterIP(const std::string& token) const {
  auto res = request("POST", "/api/v1/me/ip", std::nullopt, token);
  if (!res.ok()) return {{}, std::move(res.error)};
  return {jsonText(res.value, "ip"), std::nullopt};
}

ApiResult<Me> ApiClient::apiMe(const std::string& token) const {
  auto res = request("GET", "/api/v1/me", std::nullopt, token);
  if (!res.ok()) return {{}, std::move(res.error)};
  return {decodeMe(res.value), std::nullopt};
}

}  // namespace vesk
