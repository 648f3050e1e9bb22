# The build settings as a release and a development build read them: a release build refuses a
# service or manifest that is not https and leaves the testing aids out; a development build
# says in its output whom it talks to. Runs cmake/BuildSettings.cmake on its own, once a case.
#   cmake -DSOURCE=<project> -DWORK=<scratch folder> -P release_settings.cmake
cmake_minimum_required(VERSION 3.25)
set(https_api "-DVESK_API_BASE=https://vesk.example")
set(https_manifest "-DVESK_MANIFEST_URL=https://vesk.example/download/windows.json")
# name | arguments (comma-separated) | expected: ok or fail | text the output must hold
set(cases
  "release over https|${https_api},${https_manifest}|ok|"
  "release with the stand-in's defaults|-DVESK_DEVELOPMENT=OFF|fail|VESK_API_BASE is 'http://127.0.0.1:8787'"
  "release, https service, http manifest|${https_api},-DVESK_MANIFEST_URL=http://vesk.example/download/windows.json|fail|VESK_MANIFEST_URL"
  "release, https manifest, http service|-DVESK_API_BASE=http://vesk.example,${https_manifest}|fail|VESK_API_BASE"
  "release with an address in capitals|-DVESK_API_BASE=HTTPS://vesk.example,${https_manifest}|fail|VESK_API_BASE"
  "release with no host|-DVESK_API_BASE=https://,${https_manifest}|fail|VESK_API_BASE"
  "development build|-DVESK_DEVELOPMENT=ON|ok|DEVELOPMENT BUILD: the service is http://127.0.0.1:8787")

set(failures "")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 args)
  list(GET fields 2 expect)
  list(LENGTH fields count)
  set(text "")
  if(count GREATER 3)
    list(GET fields 3 text)
  endif()
  string(REPLACE "," ";" args "${args}")
  math(EXPR n "${n} + 1")
  set(dir ${WORK}/case${n})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} -P ${SOURCE}/cmake/BuildSettings.cmake
                  WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " out "${out}")
  if(expect STREQUAL "ok" AND NOT rc EQUAL 0)
    string(APPEND failures "\n${name}: refused: ${out}")
  elseif(expect STREQUAL "fail" AND rc EQUAL 0)
    string(APPEND failures "\n${name}: accepted")
  elseif(text AND NOT out MATCHES "${text}")
    string(APPEND failures "\n${name}: output lacks '${text}': ${out}")
  endif()
  if(expect STREQUAL "ok")
    file(READ ${dir}/generated/build_settings.hpp header)
    if(name MATCHES "^development")
      set(hooks "testHooks = true;")
    else()
      set(hooks "testHooks = false;")
    endif()
    string(FIND "${header}" "${hooks}" at)
    if(at LESS 0)
      string(APPEND failures "\n${name}: the header lacks '${hooks}'")
    endif()
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "build settings:${failures}")
endif()
