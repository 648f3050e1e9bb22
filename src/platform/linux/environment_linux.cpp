#include "platform/linux/environment_linux.hpp"

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace vesk {
namespace {

constexpr std::string_view kPrefixes[] = {"LD_", "GST_", "WEBKIT_", "VK_", "__EGL_VENDOR_LIBRARY_"};

constexpr std::string_view kNames[] = {
    "GTK_MODULES",          "GTK3_MODULES",       "GTK_PATH",
    "GTK_EXE_PREFIX",       "GTK_IM_MODULE_FILE", "GIO_EXTRA_MODULES",
    "GIO_MODULE_DIR",       "GIO_LAUNCH_DESKTOP", "GDK_PIXBUF_MODULE_FILE",
    "GDK_PIXBUF_MODULEDIR", "GCONV_PATH",         "OPENSSL_CONF",
    "OPENSSL_MODULES",      "OPENSSL_ENGINES",    "LIBGL_DRIVERS_PATH",
    "GBM_BACKENDS_PATH",    "LIBVA_DRIVERS_PATH"};

// Switches that only turn a feature off; users need the first two on some graphics drivers.
constexpr std::string_view kKept[] = {"WEBKIT_DISABLE_COMPOSITING_MODE",
                                      "WEBKIT_DISABLE_DMABUF_RENDERER",
                                      "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"};

}  // namespace

bool loadsCode(std::string_view name) {
  for (const auto kept : kKept) {
    if (name == kept) return false;
  }
  for (const auto exact : kNames) {
    if (name == exact) return true;
  }
  for (const auto prefix : kPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

void removeCodeLoadingVariables() {
  // Names first: unsetenv changes the array being read.
  std::vector<std::string> names;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (loadsCode(name)) names.emplace_back(name);
  }
  for (const auto& name : names) unsetenv(name.c_str());
}

}  // namespace vesk
