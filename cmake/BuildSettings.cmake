# Build-time configuration of the client. The defaults point at the local service stand-in
# (tools/devservice) so that a fresh checkout runs with the development presets; a release build
# sets every address explicitly and must reach the service over https.
set(VESK_API_BASE "http://127.0.0.1:8787" CACHE STRING "Base address of the account service, no trailing slash")
set(VESK_MANIFEST_URL "http://127.0.0.1:8787/download/windows.json" CACHE STRING "Address of the update manifest")
set(VESK_PROBE_NAME "dns.vesk.test" CACHE STRING "Host name asked for by the DNS probe, no trailing dot")
set(VESK_DEFAULT_DNS "127.0.0.2" CACHE STRING "DNS server shown before the account is fetched")
set(VESK_APP_VERSION "0.3.2" CACHE STRING "Version name")
set(VESK_APP_VERSION_CODE "6" CACHE STRING "Integer version compared with update offers")
set(VESK_SINGLE_INSTANCE_ID "com.veskdns.client" CACHE STRING "Key of the single-instance lock")
# A development build may talk to the stand-in over plain http and carries the testing aids
# (the shell's trace file, the Linux journal folder taken from the environment). Everything
# else is a release build: the program runs elevated, so none of that may reach a user.
option(VESK_DEVELOPMENT "Development build: the stand-in over http and the testing aids" OFF)

if(VESK_API_BASE MATCHES "/$")
  message(FATAL_ERROR "VESK_API_BASE must not end with a slash")
endif()
if(NOT VESK_APP_VERSION_CODE MATCHES "^[0-9]+$")
  message(FATAL_ERROR "VESK_APP_VERSION_CODE must be a whole number")
endif()
if(NOT VESK_APP_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VESK_APP_VERSION must look like 1.2.3")
endif()
set(VESK_VERSION_MAJOR ${CMAKE_MATCH_1})
set(VESK_VERSION_MINOR ${CMAKE_MATCH_2})
set(VESK_VERSION_PATCH ${CMAKE_MATCH_3})

if(WIN32)
  set(VESK_WINDOWS_DNS true)
else()
  set(VESK_WINDOWS_DNS false)
endif()

if(VESK_DEVELOPMENT)
  set(VESK_TEST_HOOKS true)
  message(WARNING
    "DEVELOPMENT BUILD: the service is ${VESK_API_BASE} and the update manifest "
    "${VESK_MANIFEST_URL}; the testing aids are built in. Never ship it: use a release preset "
    "(win-x64-release, win-arm64-release).")
else()
  set(VESK_TEST_HOOKS false)
  # Passwords, tokens and the update manifest travel to these addresses.
  foreach(var VESK_API_BASE VESK_MANIFEST_URL)
    if(NOT ${var} MATCHES "^https://[^/]")
      message(FATAL_ERROR
        "${var} is '${${var}}': a release build must reach the service over https. "
        "Set it, or configure a development build (VESK_DEVELOPMENT=ON) for the local stand-in.")
    endif()
  endforeach()
endif()

set(VESK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in
               ${VESK_GENERATED_DIR}/build_settings.hpp @ONLY)
