# The "Asia/Tehran" entry of the time-zone database, compiled into a target as the bytes
# `vesk_tehran_tzif` / `vesk_tehran_tzif_size` (see src/platform/tehran_zone_bytes.hpp). Windows
# has no TZif files, so its program carries this copy; the unit tests use it too. The file comes
# from the build machine's tzdata, also when cross-compiling.
set(VESK_TEHRAN_TZIF "/usr/share/zoneinfo/Asia/Tehran" CACHE FILEPATH
    "TZif file of Asia/Tehran to embed (from tzdata)")
set(VESK_EMBED_FILE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(vesk_embed_tehran_zone target)
  if(NOT EXISTS ${VESK_TEHRAN_TZIF})
    message(FATAL_ERROR "No TZif file for Asia/Tehran at ${VESK_TEHRAN_TZIF}: install tzdata "
                        "or set VESK_TEHRAN_TZIF")
  endif()
  set(out ${CMAKE_BINARY_DIR}/generated/${target}_tehran_tzif.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${VESK_TEHRAN_TZIF} -DOUT=${out} -DSYM=vesk_tehran_tzif -P
            ${VESK_EMBED_FILE_SCRIPT}
    DEPENDS ${VESK_TEHRAN_TZIF} ${VESK_EMBED_FILE_SCRIPT}
    COMMENT "Embedding the Asia/Tehran time zone"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
