#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/app/state.hpp"

namespace vesk {

class Http;

// The one error value of the service client: the HTTP status (0 when no answer came, 500 for
// "no_token") and the service's error kind or one of the client's own: "network", "http_" plus
// the status, "no_token".
struct APIError {
  std::int64_t Code = 0;
  std::string Kind;

  // "%d %s", e.g. "401 unauthorized".
  std::string Error() const;
  bool operator==(const APIError&) const = default;
};

// A failed call: an APIError, or, when the request could not even be formed (a bad URL), the
// platform's own error text. Callers treat the latter like any error that is no APIError.
using ApiFailure = std::variant<APIError, std::string>;

template <class T>
struct ApiResult {
  T value{};
  std::optional<ApiFailure> error;

  bool ok() const { return !error; }
  // The failure when it is an APIError, else null.
  const APIError* apiError() const { return error ? std::get_if<APIError>(&*error) : nullptr; }
};

// Request bodies: objects whose members are all text.
using TextFields = std::map<std::string, std::string>;

// The service client. Every exchange with the service, and the fetch of the update manifest,
// goes through `request`. Stateless apart from its settings; safe to use from any task.
class ApiClient {
 public:
  // `base` is the service's address without a trailing slash; `appVersion` names this build in
  // the User-Agent. Without a transport every call fails as if no answer came.
  ApiClient(Http* http, std::chrono::milliseconds timeout, std::string base,
            std::string appVersion);

  // `path` is a path of the service ("/api/v1/...") or, when it starts with "http", a complete
  // URL. A body, when given, goes out as compact JSON; an empty token sends no Authorization.
  // Success is any status below 400, with the body's first JSON value when that is an object
  // and an empty object otherwise.
  ApiResult<nlohmann::json> request(std::string_view method, std::string_view path,
                                    const std::optional<TextFields>& body,
                                    std::string_view token) const;

  // The endpoints. apiLogin and apiVerify give the session token, failing with 500 "no_token"
  // when a successful answer has none; apiRegisterIP gives the registered address (empty when
  // the answer names none); apiMe gives a new account record.
  ApiResult<std::string> apiLogin(const std::string& email, const std::string& password) const;
  ApiResult<std::string> apiVerify(const std::string& email, const std::string& code) const;
  ApiResult<nlohmann::json> apiLogout(const std::string& token) const;
  ApiResult<std::string> apiRegisterIP(const std::string& token) const;
  ApiResult<Me> apiMe(const std::string& token) const;

 private:
  Http* http_;
  std::chrono::milliseconds timeout_;
  std::string base_;
  std::string userAgent_;
};

// The account object of the service as a Me record: members of the wrong type read as empty,
// nothing in the answer makes it fail.
Me decodeMe(const nlohmann::json& account);

}  // namespace vesk
