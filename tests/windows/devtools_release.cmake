# The DevTools switch exists in development builds only: the file that reads it is compiled, as
# each build type's settings have it, with the Windows compiler of this build, and the object of
# a release build must hold neither the switch's name nor the browser argument it leads to (a
# development build's must hold both, or the check would show nothing).
#   cmake -DCXX=<compiler> -DSOURCE=<project> -DWORK=<scratch folder> -P devtools_release.cmake
cmake_minimum_required(VERSION 3.25)

# Text as UTF-16LE hex, the form a wide string literal takes in the object.
function(wide_hex text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\100" hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()
wide_hex("--devtools-port" switch_hex)
wide_hex("--remote-debugging-port=" argument_hex)

set(release_args -DVESK_DEVELOPMENT=OFF -DVESK_API_BASE=https://vesk.example
    -DVESK_MANIFEST_URL=https://vesk.example/download/windows.json
    -DVESK_UPDATE_SIGNER_KEY=0000000000000000000000000000000000000000000000000000000000000000)
set(failures "")
foreach(kind development release)
  set(dir ${WORK}/${kind})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  if(kind STREQUAL "release")
    set(args ${release_args})
  else()
    set(args -DVESK_DEVELOPMENT=ON)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} -P ${SOURCE}/cmake/BuildSettings.cmake
                  WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${kind} build settings refused: ${out}")
  endif()
  execute_process(
    COMMAND ${CXX} -std=c++20 -c ${SOURCE}/src/platform/windows/shell/devtools_switch_windows.cpp
            -I${SOURCE}/src -I${dir}/generated -o ${dir}/devtools_switch.o
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${kind}: the switch's file does not compile: ${out}")
  endif()
  file(READ ${dir}/devtools_switch.o object HEX)
  foreach(what switch argument)
    string(FIND "${object}" "${${what}_hex}" at)
    if(kind STREQUAL "release" AND NOT at EQUAL -1)
      string(APPEND failures "\nthe release object holds the ${what}")
    elseif(kind STREQUAL "development" AND at EQUAL -1)
      string(APPEND failures "\nthe development object lacks the ${what}")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "the DevTools switch is in the development build only")
