# Libraries every build needs. Header-only ones are taken from the build machine even when
# cross-compiling, since their headers do not depend on the target.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

find_package(nlohmann_json 3.10 QUIET)
if(nlohmann_json_FOUND)
  add_library(vesk::json ALIAS nlohmann_json::nlohmann_json)
else()
  find_path(VESK_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  # Only nlohmann's own folder: the build machine's other headers must not reach a cross build.
  set(VESK_JSON_INCLUDE ${CMAKE_BINARY_DIR}/generated/json-include)
  file(MAKE_DIRECTORY ${VESK_JSON_INCLUDE})
  file(CREATE_LINK ${VESK_NLOHMANN_INCLUDE}/nlohmann ${VESK_JSON_INCLUDE}/nlohmann SYMBOLIC)
  add_library(vesk_json INTERFACE)
  target_include_directories(vesk_json SYSTEM INTERFACE ${VESK_JSON_INCLUDE})
  add_library(vesk::json ALIAS vesk_json)
endif()
