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

}  // namespace vesk::assets
