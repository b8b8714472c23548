# The JSON and test headers dominate compile time; parse them once per target.
function(qv_precompile target)
  target_precompile_headers(${target} PRIVATE
    <string> <string_view> <vector> <map> <optional> <memory> <mutex> <filesystem>
    <nlohmann/json.hpp>)
endfunction()
function(qv_precompile_tests target)
  target_precompile_headers(${target} PRIVATE
    <string> <string_view> <vector> <map> <optional> <memory> <mutex> <filesystem>
    <nlohmann/json.hpp> <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

# qv_group(NAME DIRS dir... DEPS target...)
# Sources are the *.cpp files of the listed folders (tests excluded); tests are
# the *_test.cpp files beside them, built into <NAME>_tests and run by CTest.
# A group without sources yet is skipped, so areas can grow independently.
function(qv_group name)
  cmake_parse_arguments(G "" "" "DIRS;DEPS;TEST_DEPS" ${ARGN})
  set(srcs)
  set(tests)
  foreach(d IN LISTS G_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    foreach(f IN LISTS found)
      if(f MATCHES "_test\\.cpp$")
        list(APPEND tests ${f})
      else()
        list(APPEND srcs ${f})
      endif()
    endforeach()
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_library(qv_${name} STATIC ${srcs})
  target_include_directories(qv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/core)
  set(deps)
  foreach(dep IN LISTS G_DEPS)
    if(dep MATCHES "^qv_" AND NOT TARGET ${dep})
      continue()
    endif()
    list(APPEND deps ${dep})
  endforeach()
  target_link_libraries(qv_${name} PUBLIC ${deps} Threads::Threads)
  qv_precompile(qv_${name})
  set_property(GLOBAL APPEND PROPERTY QV_CORE_GROUPS qv_${name})
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE qv_${name} ${G_TEST_DEPS} GTest::gtest_main GTest::gmock)
    qv_precompile_tests(${name}_tests)
    target_compile_definitions(${name}_tests PRIVATE
      QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      QV_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
