# The Windows installer, made by NSIS from installer/vesk-dns.nsi: the program packed as
# VeskDNS.exe, with its version and maker from the build settings.
find_program(VESK_MAKENSIS makensis)
if(NOT VESK_MAKENSIS)
  message(FATAL_ERROR "makensis not found: the Windows build makes its installer with NSIS "
                      "(Debian package nsis, which scripts/deps installs)")
endif()

set(VESK_PUBLISHER "Vesk" CACHE STRING "Maker's name shown with the installed program")
set(VESK_INSTALLER_DIR ${PROJECT_SOURCE_DIR}/installer)

# vesk_installer(<target> PROGRAM <executable target> ARCH <x64|arm64> OUTPUT <file> [ALL]
#                [VERSION_CODE <n>])
# ARCH names the machine the program is built for; an arm64 installer refuses other machines.
# VERSION_CODE, the build's own unless given, goes into the version record and the registry.
function(vesk_installer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL" "PROGRAM;ARCH;OUTPUT;VERSION_CODE" "")
  if(NOT arg_VERSION_CODE)
    set(arg_VERSION_CODE ${VESK_APP_VERSION_CODE})
  endif()
  set(script ${VESK_INSTALLER_DIR}/vesk-dns.nsi)
  set(icon ${PROJECT_SOURCE_DIR}/src/platform/windows/resources/icon/vesk.ico)
  get_filename_component(name ${arg_OUTPUT} NAME)
  add_custom_command(
    OUTPUT ${arg_OUTPUT}
    COMMAND ${VESK_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVESK_VERSION=${VESK_APP_VERSION}
            -DVESK_VERSION_CODE=${arg_VERSION_CODE} -DVESK_PUBLISHER=${VESK_PUBLISHER}
            -DVESK_ARCH=${arg_ARCH}
            -DVESK_PROGRAM=$<TARGET_FILE:${arg_PROGRAM}> -DVESK_ICON=${icon}
            -DVESK_OUTFILE=${arg_OUTPUT} ${script}
    COMMAND ${CMAKE_COMMAND} -DFILE=${arg_OUTPUT} -P ${VESK_INSTALLER_DIR}/print_size.cmake
    DEPENDS ${script} ${icon} ${VESK_INSTALLER_DIR}/print_size.cmake ${arg_PROGRAM}
    COMMENT "Making the installer ${name} (NSIS)"
    VERBATIM)
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS ${arg_OUTPUT})
endfunction()

# The installer of the program itself, built with everything else:
# vesk-dns-setup-<version code>.exe beside the program.
function(vesk_release_installer program)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(ARM64|aarch64)$")
    set(arch arm64)
  else()
    set(arch x64)
  endif()
  vesk_installer(vesk_installer ALL PROGRAM ${program} ARCH ${arch}
                 OUTPUT ${CMAKE_BINARY_DIR}/vesk-dns-setup-${VESK_APP_VERSION_CODE}.exe)
endfunction()
