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
  add_library(vesk_json INTERFACE)
  target_include_directories(vesk_json SYSTEM INTERFACE ${VESK_NLOHMANN_INCLUDE})
  add_library(vesk::json ALIAS vesk_json)
endif()
