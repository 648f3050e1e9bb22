#include <cstddef>
#include <utility>

#include "core/account/api.hpp"
#include "core/account/api_json.hpp"
#include "core/ports/http.hpp"
#include "core/text/json_writer.hpp"

namespace vesk {

std::string APIError::Error() const {
  return std::to_string(Code) + " " + Kind;
}

ApiClient::ApiClient(Http* http, std::chrono::milliseconds timeout, std::string base,
                     std::string appVersion)
    : http_(http),
      timeout_(timeout),
      base_(std::move(base)),
      // The service tells its clients apart by this name on every platform.
      userAgent_("VeskDNS-Windows/" + std::move(appVersion)) {}

namespace {

std::string encodeBody(const TextFields& fields) {
  JsonWriter w;
  w.beginObject();
  for (const auto& [key, value] : fields) w.key(key).value(value);
  w.endObject();
  return w.take();
}

ApiResult<nlohmann::json> noAnswer() {
  return {{}, APIError{0, "network"}};
}

}  // namespace

ApiResult<nlohmann::json> ApiClient::request(std::string_view method, std::string_view path,
                                             const std::optional<TextFields>& body,
                                             std::string_view token) const {
  HttpRequest req;
  req.method = std::string(method);
  // Only the exact lower-case prefix marks a complete URL; everything else is a path.
  req.url = path.substr(0, 4) == "http" ? std::string(path) : base_ + std::string(path);
  req.timeout = timeout_;
  req.headers.push_back({"Accept", "application/json"});
  req.headers.push_back({"User-Agent", userAgent_});
  if (body) {
    req.body = encodeBody(*body);
    req.headers.push_back({"Content-Type", "application/json"});
  }
  if (!token.empty()) {
    // A token with a line break or NUL (from a hostile answer) would smuggle headers into the
    // request; like the platforms' own clients, refuse to send it at all.
    if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
      return noAnswer();
    }
    req.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  }

  if (!http_) return noAnswer();
  FirstObjectReader reader;
  bool reading = true;
  std::size_t seen = 0;
  const HttpResult res = http_->send(req, [&](std::string_view chunk) {
    if (reading) reading = reader.feed(chunk);
    // What follows the first value is read and dropped, so that the transfer ends where the
    // server framed it and its connection can carry the next call; a body longer than the
    // value's own cap is not worth the wait, and its connection goes instead.
    seen += chunk.size();
    return reading || seen <= FirstObjectReader::kMaxBytes;
  });
  if (res.outcome == HttpResult::Outcome::Malformed) return {{}, res.error};
  if (res.outcome != HttpResult::Outcome::Answered) return noAnswer();

  nlohmann::json object = reader.object();
  if (res.status < 400) return {std::move(object), std::nullopt};
  std::string kind = jsonText(object, "error");
  if (kind.empty()) kind = "http_" + std::to_string(res.status);
  return {{}, APIError{res.status, std::move(kind)}};
}

}  // namespace vesk
