#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

// Where one HTTP request goes, taken apart for WinHTTP.
struct HttpTarget {
  bool secure = false;
  std::string host;  // an IPv6 literal without its brackets
  std::uint16_t port = 0;
  std::string path;  // path and query, at least "/"; no fragment; ASCII only

  // scheme://host[:port] as it would be written in a URL.
  std::string origin() const;
};

struct ParsedUrl {
  enum class Check {
    Ok,
    Unsupported,  // well formed, but a scheme other than http or https
    Malformed,
  };
  Check check = Check::Malformed;
  HttpTarget target;  // Ok only
  std::string error;  // why it is not Ok
};

// Reads an absolute URL. Credentials in the URL are refused: nothing here sends them.
ParsedUrl parseHttpUrl(std::string_view url);

// The absolute URL that a redirect's Location names, seen from the request it answered.
std::string resolveLocation(const HttpTarget& from, std::string_view location);

}  // namespace vesk
