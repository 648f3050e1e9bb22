#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vesk::assets {

// One embedded file of the page, keyed by its path under the web root ("/index.html").
struct Asset {
  std::string_view path;
  struct Bytes {
    const unsigned char* data;
    std::size_t size;
  } bytes;
};

// Every embedded file.
std::span<const Asset> all();

// The file at `path` ("/" means "/index.html"); null when there is none.
const Asset* find(std::string_view path);

// The Content-Type header value for a file name, with a charset for text.
std::string_view mimeType(std::string_view path);

// The Content-Security-Policy every embedded file is served with: the page takes scripts,
// styles, images and fonts from its own origin only, connects nowhere, and may be framed by
// nothing and frame nothing. Whatever a hostile answer of the service makes the page show,
// it cannot load or run anything from elsewhere. (The bridge script is added by the shell,
// not loaded by the page.)
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "font-src 'self'; connect-src 'none'; frame-src 'none'; frame-ancestors 'none'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'";

}  // namespace vesk::assets
