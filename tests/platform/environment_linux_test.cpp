// What the program, started as root, keeps of its environment before GTK and WebKit read it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/environment_linux.hpp"

namespace vesk {
namespace {

TEST(CodeLoadingVariables, AreRemovedAndTheRestKept) {
  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {
      {"LD_PRELOAD", true},
      {"LD_LIBRARY_PATH", true},
      {"LD_AUDIT", true},
      {"GTK_MODULES", true},
      {"GTK3_MODULES", true},
      {"GTK_PATH", true},
      {"GTK_EXE_PREFIX", true},
      {"GTK_IM_MODULE_FILE", true},
      {"GIO_EXTRA_MODULES", true},
      {"GIO_MODULE_DIR", true},
      {"GIO_LAUNCH_DESKTOP", true},
      {"GDK_PIXBUF_MODULE_FILE", true},
      {"GDK_PIXBUF_MODULEDIR", true},
      {"GCONV_PATH", true},
      {"OPENSSL_CONF", true},
      {"OPENSSL_MODULES", true},
      {"LIBGL_DRIVERS_PATH", true},
      {"__EGL_VENDOR_LIBRARY_FILENAMES", true},
      {"GBM_BACKENDS_PATH", true},
      {"LIBVA_DRIVERS_PATH", true},
      {"VK_ICD_FILENAMES", true},
      {"VK_LAYER_PATH", true},
      {"GST_PLUGIN_PATH", true},
      {"GST_PLUGIN_SYSTEM_PATH_1_0", true},
      {"WEBKIT_INJECTED_BUNDLE_PATH", true},
      {"WEBKIT_EXEC_PATH", true},
      {"WEBKIT_INSPECTOR_SERVER", true},
      // Switches that only turn something off, and what the program itself needs.
      {"WEBKIT_DISABLE_COMPOSITING_MODE", false},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", false},
      {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", false},
      {"GTK_IM_MODULE", false},
      {"GTK_THEME", false},
      {"DISPLAY", false},
      {"WAYLAND_DISPLAY", false},
      {"XDG_RUNTIME_DIR", false},
      {"HOME", false},
      {"LANG", false},
      {"XLD_PRELOAD", false},
  };
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const Case& c : cases) {
    const char* old = std::getenv(c.name);
    saved.emplace_back(c.name, old ? std::optional<std::string>(old) : std::nullopt);
    // LD_* as the test's own value would reach the processes other tests start; a path that
    // does not exist loads nothing.
    ::setenv(c.name, "/nonexistent/vesk-test", 1);
  }
  removeCodeLoadingVariables();
  for (const Case& c : cases) {
    EXPECT_EQ(std::getenv(c.name) == nullptr, c.removed) << c.name;
    EXPECT_EQ(loadsCode(c.name), c.removed) << c.name;
  }
  for (const auto& [name, value] : saved) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

}  // namespace
}  // namespace vesk
