// The update manifest, fetched as the program fetches it: any bytes as the body of the answer,
// read by the request layer and decoded into an offer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ports/http.hpp"
#include "core/update/update_manifest.hpp"

namespace {

// Hands the input over as the body of a 200 answer, cut into pieces of a chosen length.
class BodyOnce : public vesk::Http {
 public:
  BodyOnce(std::string_view body, std::size_t piece) : body_(body), piece_(piece) {}
  vesk::HttpResult send(const vesk::HttpRequest&, const vesk::HttpBodySink& sink) override {
    for (std::size_t at = 0; at < body_.size(); at += piece_) {
      if (!sink(body_.substr(at, piece_))) break;
    }
    return {vesk::HttpResult::Outcome::Answered, 200, "", true};
  }

 private:
  std::string_view body_;
  std::size_t piece_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  BodyOnce http(body, 1 + data[0] % 64);
  const vesk::ApiClient api(&http, std::chrono::seconds(15), "https://svc.example", "0.3.2");
  const auto res =
      vesk::apiLatestApp(api, "https://svc.example/download/windows.json", "https://svc.example");
  // An offer is only ever one the program may act on: a version and an https address.
  if (res.ok() && res.value &&
      (res.value->VersionCode <= 0 || !res.value->URL.starts_with("https://"))) {
    __builtin_trap();
  }
  return 0;
}
