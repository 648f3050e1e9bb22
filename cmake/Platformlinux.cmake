# Linux implementations: WebKitGTK for the shell.
find_package(PkgConfig REQUIRED)
if(VESK_BUILD_SHELL)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
  target_link_libraries(vesk_platform PUBLIC PkgConfig::WEBKIT)
endif()
