// The response reader of the request layer: any bytes, cut into pieces at any places.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/account/api_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece length, as a transport hands the body over in chunks.
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  vesk::FirstObjectReader reader;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    if (!reader.feed(body.substr(at, piece))) break;
  }
  const nlohmann::json object = reader.object();
  if (!object.is_object()) __builtin_trap();
  return 0;
}
