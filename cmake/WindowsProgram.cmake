# Windows only: the libraries of the shell and the System port, the toolchain's runtime gaps,
# and vesk_windows_program() for the program target (resources, GUI subsystem, installer).
include(${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Installer.cmake)

target_link_libraries(vesk_platform PUBLIC ole32 oleaut32 shlwapi shell32 user32 gdi32 advapi32)

# zig 0.11's MinGW import library for arm64 lacks two msvcrt.dll functions that libc++ imports;
# an import library made from a two-line .def closes the gap for every executable.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(ARM64|aarch64)$")
  find_program(VESK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  set(def ${CMAKE_CURRENT_LIST_DIR}/zig/msvcrt-locale.def)
  set(lib ${CMAKE_BINARY_DIR}/generated/libmsvcrt_locale.a)
  add_custom_command(
    OUTPUT ${lib}
    COMMAND ${VESK_LLVM_DLLTOOL} -m arm64 -d ${def} -l ${lib}
    DEPENDS ${def}
    COMMENT "Import library for msvcrt.dll's locale functions (arm64)"
    VERBATIM)
  add_custom_target(vesk_msvcrt_locale_lib DEPENDS ${lib})
  add_library(vesk_msvcrt_locale INTERFACE)
  add_dependencies(vesk_msvcrt_locale vesk_msvcrt_locale_lib)
  target_link_libraries(vesk_msvcrt_locale INTERFACE ${lib})
  target_link_libraries(vesk_core PUBLIC vesk_msvcrt_locale)
endif()

# Size: the program ships as one download, so optimised builds favour size, put every function
# and datum in a section of its own for the linker to drop the unreferenced ones, and carry no
# symbol table or debug records (the static runtimes bring theirs along otherwise).
set(VESK_SIZE_BUILD $<NOT:$<CONFIG:Debug>>)
foreach(lib vesk_core vesk_platform)
  target_compile_options(${lib} PRIVATE $<${VESK_SIZE_BUILD}:-Os -ffunction-sections
                                        -fdata-sections>)
endforeach()

set(VESK_LOAD_CONFIG_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../src/platform/windows/load_config_windows.cpp)
set(VESK_PE_LOAD_CONFIG ${CMAKE_CURRENT_LIST_DIR}/pe_load_config.py)

# The desktop program: a GUI-subsystem executable carrying manifest, version record and icon.
function(vesk_windows_program target)
  vesk_windows_resources(${target})
  vesk_release_installer(${target})
  target_link_options(${target} PRIVATE -Wl,--subsystem,windows)
  target_compile_options(${target} PRIVATE $<${VESK_SIZE_BUILD}:-Os -ffunction-sections
                                           -fdata-sections>)
  target_link_options(${target} PRIVATE $<${VESK_SIZE_BUILD}:-Wl,--gc-sections -s>)
  # The load configuration (the search of the program's own imports). lld (arm64) keeps it and
  # points the image at it by itself. GNU ld (x64) must be told to keep it through
  # --gc-sections, since nothing refers to it, and leaves the image's entry for it empty: the
  # entry is set after linking from the link map.
  target_sources(${target} PRIVATE ${VESK_LOAD_CONFIG_SOURCE})
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(ARM64|aarch64)$")
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    target_link_options(${target} PRIVATE -Wl,--undefined=_load_config_used -Wl,-Map=${map})
    add_custom_command(
      TARGET ${target} POST_BUILD
      COMMAND ${VESK_FONT_PYTHON} ${VESK_PE_LOAD_CONFIG} $<TARGET_FILE:${target}> ${map}
      VERBATIM)
  endif()
endfunction()
