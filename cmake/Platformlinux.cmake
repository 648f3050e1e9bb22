# Linux implementations: WebKitGTK for the shell.
find_package(PkgConfig REQUIRED)
if(VESK_BUILD_SHELL)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
  target_link_libraries(vesk_platform PUBLIC PkgConfig::WEBKIT)
endif()

# The HTTP client (libcurl), and token protection: AES-256-GCM from OpenSSL's libcrypto with
# the key kept in the Secret Service (libsecret).
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(vesk_platform PUBLIC CURL::libcurl OpenSSL::Crypto PkgConfig::LIBSECRET)
