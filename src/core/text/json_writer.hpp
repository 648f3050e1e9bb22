#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// A small writer of compact JSON with keys in the order they are written. Strings are escaped
// for JSON and for embedding in script; bytes that are not UTF-8 become U+FFFD, so text from the
// service can never produce an invalid document.
class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& key(std::string_view k);
  JsonWriter& value(std::string_view s);
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(bool b);
  JsonWriter& value(std::int64_t n);
  JsonWriter& value(const std::optional<std::int64_t>& n);
  JsonWriter& list(const std::vector<std::string>& items);  // empty: null
  JsonWriter& null();
  JsonWriter& raw(std::string_view json);

  std::string take() { return std::move(out_); }

 private:
  void separate();
  std::string out_;
  bool needComma_ = false;
};

// Appends `s` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace vesk
