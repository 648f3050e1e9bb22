#include "platform/windows/net/http_url_windows.hpp"

#include "platform/http_text.hpp"

namespace vesk {
namespace {

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The scheme of a URL when it starts with one ("name:"), else empty.
std::string_view schemeOf(std::string_view url) {
  if (url.empty() || !isAlpha(url[0])) return {};
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return url.substr(0, i);
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

bool hostCharOk(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || isAlpha(c) || isDigit(c) ||
         std::string_view("-._~!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// Bytes beyond ASCII go out percent-encoded, as a browser sends them.
std::string encodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

ParsedUrl malformed(std::string why) {
  ParsedUrl p;
  p.error = std::move(why);
  return p;
}

}  // namespace

std::string HttpTarget::origin() const {
  std::string o = secure ? "https://" : "http://";
  o += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != (secure ? 443 : 80)) o += ":" + std::to_string(port);
  return o;
}

ParsedUrl parseHttpUrl(std::string_view url) {
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return malformed("blank or control character in URL");
  }
  const std::string_view scheme = schemeOf(url);
  if (scheme.empty() || url.substr(scheme.size(), 3) != "://") {
    return malformed("URL without scheme");
  }
  std::string lowScheme;
  for (char c : scheme) lowScheme += http::asciiLower(c);

  std::string_view rest = url.substr(scheme.size() + 3);
  const std::size_t end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return malformed("credentials in URL");

  ParsedUrl p;
  std::string_view host;
  std::string_view portText;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return malformed("unclosed IPv6 address");
    host = authority.substr(1, close - 1);
    for (char c : host) {
      if (!isDigit(c) && !(http::asciiLower(c) >= 'a' && http::asciiLower(c) <= 'f') && c != ':' &&
          c != '.') {
        return malformed("bad IPv6 address");
      }
    }
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return malformed("junk after IPv6 address");
    if (!after.empty()) portText = after.substr(1);
  } else {
    const std::size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    for (char c : host) {
      if (!hostCharOk(c)) return malformed("bad host name");
    }
  }
  if (host.empty()) return malformed("URL without host");

  const bool secure = lowScheme == "https";
  unsigned port = secure ? 443 : 80;
  if (!portText.empty()) {
    if (portText.size() > 5) return malformed("bad port");
    port = 0;
    for (char c : portText) {
      if (!isDigit(c)) return malformed("bad port");
      port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port == 0 || port > 65535) return malformed("bad port");
  }

  if (lowScheme != "http" && lowScheme != "https") {
    p.check = ParsedUrl::Check::Unsupported;
    p.error = "unsupported scheme \"" + std::string(scheme) + "\"";
    return p;
  }
  tail = tail.substr(0, tail.find('#'));
  p.check = ParsedUrl::Check::Ok;
  p.target.secure = secure;
  p.target.host = std::string(host);
  p.target.port = static_cast<std::uint16_t>(port);
  p.target.path = encodePath(tail.empty() || tail[0] != '/' ? "/" + std::string(tail) : tail);
  return p;
}

std::string resolveLocation(const HttpTarget& from, std::string_view location) {
  if (!schemeOf(location).empty()) return std::string(location);
  if (location.substr(0, 2) == "//")
    return (from.secure ? "https:" : "http:") + std::string(location);
  if (!location.empty() && location[0] == '/') return from.origin() + std::string(location);
  const std::string_view path = std::string_view(from.path).substr(0, from.path.find('?'));
  if (location.empty() || location[0] == '#') return from.origin() + from.path;
  if (location[0] == '?') return from.origin() + std::string(path) + std::string(location);
  return from.origin() + std::string(path.substr(0, path.rfind('/') + 1)) + std::string(location);
}

}  // namespace vesk
