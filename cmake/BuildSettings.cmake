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
# (the shell's trace file, the Linux journal folder and command folder taken from the
# environment, Linux's acceptance of downloaded installers). Everything
# else is a release build: the program runs elevated, so none of that may reach a user.
option(VESK_DEVELOPMENT "Development build: the stand-in over http and the testing aids" OFF)
# The WebView2 runtime's installer, which the program downloads and runs elevated when no usable
# runtime is installed, and the common name its signer must have. Empty: Microsoft's Evergreen
# bootstrapper and "Microsoft Corporation"; in a development build the stand-in's test
# bootstrapper and the test publisher of tests/windows/signing/sign.sh.
set(VESK_WEBVIEW2_BOOTSTRAPPER_URL "" CACHE STRING "Address of the WebView2 runtime's bootstrapper (empty: the build type's default)")
set(VESK_WEBVIEW2_SIGNER "" CACHE STRING "Common name of the bootstrapper's signer (empty: the build type's default)")
# The key that signs the program's updates: the SHA-256 of the DER encoding of the signing
# certificate's SubjectPublicKeyInfo, in hexadecimal (openssl x509 -in CERT -pubkey -noout |
# openssl pkey -pubin -outform DER | sha256sum); several, separated by commas, while a new key
# takes over from an old one. The updater starts only installers signed by one of them. A
# release must name its own; a development build trusts the test publisher "a" of the signature
# tests, whose key is part of the sources and so is anybody's.
set(VESK_UPDATE_SIGNER_KEY "" CACHE STRING "SHA-256 of the update signing certificate's public key, hex (comma-separated for several)")
set(VESK_TEST_SIGNER_KEY "1af5fa3cdb26fea2d88cb36e56c95329d9f7880df29cfdb9aa69424f6a67075f")
# An empty setting takes the build type's default, so that switching a build between the two
# never leaves a development value in a release.
macro(vesk_default_setting var development release)
  if(NOT ${var})
    if(VESK_DEVELOPMENT)
      set(${var} "${development}")
    else()
      set(${var} "${release}")
    endif()
  endif()
endmacro()
vesk_default_setting(VESK_WEBVIEW2_BOOTSTRAPPER_URL
  "http://127.0.0.1:8787/download/MicrosoftEdgeWebview2Setup.exe"
  "https://go.microsoft.com/fwlink/p/?LinkId=2124703")
vesk_default_setting(VESK_WEBVIEW2_SIGNER "Vesk Test Publisher a" "Microsoft Corporation")
vesk_default_setting(VESK_UPDATE_SIGNER_KEY "${VESK_TEST_SIGNER_KEY}" "")
string(TOLOWER "${VESK_UPDATE_SIGNER_KEY}" VESK_UPDATE_SIGNER_KEY)
string(REPEAT "[0-9a-f]" 64 sha256_hex)
if(VESK_UPDATE_SIGNER_KEY AND NOT VESK_UPDATE_SIGNER_KEY MATCHES "^${sha256_hex}(,${sha256_hex})*$")
  message(FATAL_ERROR "VESK_UPDATE_SIGNER_KEY must be 64 hexadecimal digits (a SHA-256), "
                      "several separated by commas: '${VESK_UPDATE_SIGNER_KEY}'")
endif()
if(VESK_WEBVIEW2_SIGNER MATCHES "[\"\\]")
  message(FATAL_ERROR "VESK_WEBVIEW2_SIGNER must not hold a quotation mark or a backslash")
endif()

if(VESK_API_BASE MATCHES "/$")
  message(FATAL_ERROR "VESK_API_BASE must not end with a slash")
endif()
# The installer records the code as a registry DWORD and compares it as a signed 32-bit number.
string(LENGTH "${VESK_APP_VERSION_CODE}" digits)
if(NOT VESK_APP_VERSION_CODE MATCHES "^[1-9][0-9]*$" OR digits GREATER 10
   OR VESK_APP_VERSION_CODE GREATER 2147483647)
  message(FATAL_ERROR "VESK_APP_VERSION_CODE must be a whole number from 1 to 2147483647")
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
    "DEVELOPMENT BUILD: the service is ${VESK_API_BASE}, the update manifest "
    "${VESK_MANIFEST_URL}, the WebView2 runtime's installer ${VESK_WEBVIEW2_BOOTSTRAPPER_URL} "
    "signed by '${VESK_WEBVIEW2_SIGNER}', updates signed by the key ${VESK_UPDATE_SIGNER_KEY}; "
    "the testing aids are built in. Never ship it: use a release preset (win-x64-release, "
    "win-arm64-release, linux-release).")
else()
  set(VESK_TEST_HOOKS false)
  # Passwords, tokens and the update manifest travel to these addresses; the runtime's installer
  # is run as administrator.
  foreach(var VESK_API_BASE VESK_MANIFEST_URL VESK_WEBVIEW2_BOOTSTRAPPER_URL)
    if(NOT ${var} MATCHES "^https://[^/]")
      message(FATAL_ERROR
        "${var} is '${${var}}': a release build must reach the service over https. "
        "Set it, or configure a development build (VESK_DEVELOPMENT=ON) for the local stand-in.")
    endif()
  endforeach()
  # The updater runs what this key signed as administrator: it must be the publisher's own.
  if(NOT VESK_UPDATE_SIGNER_KEY)
    message(FATAL_ERROR
      "VESK_UPDATE_SIGNER_KEY is empty: a release build must pin the key that signs its updates "
      "(the SHA-256 of the signing certificate's public key). Set it, or configure a "
      "development build (VESK_DEVELOPMENT=ON).")
  endif()
  if(VESK_UPDATE_SIGNER_KEY MATCHES "${VESK_TEST_SIGNER_KEY}")
    message(FATAL_ERROR
      "VESK_UPDATE_SIGNER_KEY holds the test publisher's key, whose private half is public: "
      "a release build must pin the publisher's own key.")
  endif()
endif()

set(VESK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in
               ${VESK_GENERATED_DIR}/build_settings.hpp @ONLY)
