// The variables through which whoever starts the program makes its libraries load code of their
// choosing. As root the program keeps none of them: under sudo -E, pkexec with a kept
// environment or a root shell they are the desktop user's, and what they name would run as root
// in this process and in the web view's processes, which inherit the environment.
#pragma once

#include <string_view>

namespace vesk {

// Whether a variable of this name makes a library load code, or a program, from where it
// names: every LD_* of the dynamic loader (for the processes this one starts);
// GTK's and GIO's module variables (GTK_MODULES, GTK3_MODULES, GTK_PATH, GTK_EXE_PREFIX,
// GTK_IM_MODULE_FILE, GIO_EXTRA_MODULES, GIO_MODULE_DIR, GIO_LAUNCH_DESKTOP); the image loaders
// of gdk-pixbuf (GDK_PIXBUF_MODULE_FILE, GDK_PIXBUF_MODULEDIR); glibc's GCONV_PATH; OpenSSL's
// configuration and modules (OPENSSL_CONF, OPENSSL_MODULES, OPENSSL_ENGINES); the graphics
// drivers' folders (LIBGL_DRIVERS_PATH, __EGL_VENDOR_LIBRARY_*, GBM_BACKENDS_PATH,
// LIBVA_DRIVERS_PATH, every VK_*); every GST_* (GStreamer's plug-in folders and scanner); and
// every WEBKIT_* (injected bundles, the web processes' folder, the remote inspector's port) but
// the three that only turn something off: WEBKIT_DISABLE_COMPOSITING_MODE,
// WEBKIT_DISABLE_DMABUF_RENDERER and WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS (containers
// without user namespaces need it; it loads nothing).
bool loadsCode(std::string_view name);

// Removes every variable loadsCode() names from this process's environment. Called before any
// library reads them (GTK, GIO, WebKit); LD_* has done its work at start already and is removed
// for the processes started later.
void removeCodeLoadingVariables();

}  // namespace vesk
