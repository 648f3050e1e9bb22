// The image's load configuration. The loader reads it before any code of the program runs, so
// it is the only place that can restrict how the program's own imports (winhttp, iphlpapi,
// bcrypt, crypt32, wintrust, ...) are found: none of them is a KnownDLL, and without this the
// loader looks beside the executable first. With LOAD_LIBRARY_SEARCH_SYSTEM32 they come from
// the System folder only, whatever lies in the program's folder.
#include <windows.h>

#include <cstddef>

// These headers still name DependentLoadFlags Reserved1; its place is fixed by the image format.
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, Reserved1) == 0x4E);

namespace {

constexpr IMAGE_LOAD_CONFIG_DIRECTORY64 loadConfig() {
  IMAGE_LOAD_CONFIG_DIRECTORY64 config{};
  config.Size = sizeof config;
  config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
  return config;
}

}  // namespace

// The name the linker looks for. lld points the image's load configuration entry at it; GNU ld
// does not, and the build sets the entry after linking (cmake/pe_load_config.py).
extern "C" constinit const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used = loadConfig();
