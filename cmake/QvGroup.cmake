# The JSON and test headers dominate compile time. They are precompiled once
# for all libraries and once for all test programs, and every target reuses
# that header (the flags of all targets are the same).
set(QV_TEST_DEFINITIONS QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QV_BINARY_DIR="${PROJECT_BINARY_DIR}")
# Written only when its text changes: a new time stamp on every configure
# would rebuild both headers and everything that reuses them.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/qv_pch_host.cpp
  CONTENT "// holds the shared precompiled header\n")
# The test configures the whole build tree again: alone, so no other test
# meets the files being regenerated.
add_test(NAME build_reconfigure_is_idle
  COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/tests/reconfigure_test.cmake)
set_tests_properties(build_reconfigure_is_idle PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
add_library(qv_pch_lib OBJECT ${PROJECT_BINARY_DIR}/qv_pch_host.cpp)
target_link_libraries(qv_pch_lib PRIVATE nlohmann_json::nlohmann_json)
target_precompile_headers(qv_pch_lib PRIVATE
  <string> <string_view> <vector> <map> <optional> <memory> <mutex> <filesystem>
  <nlohmann/json.hpp>)
add_library(qv_pch_tests OBJECT ${PROJECT_BINARY_DIR}/qv_pch_host.cpp)
target_link_libraries(qv_pch_tests PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
target_compile_definitions(qv_pch_tests PRIVATE ${QV_TEST_DEFINITIONS})
target_precompile_headers(qv_pch_tests PRIVATE
  <string> <string_view> <vector> <map> <optional> <memory> <mutex> <filesystem>
  <nlohmann/json.hpp> <gtest/gtest.h> <gmock/gmock.h>)

function(qv_precompile target)
  target_precompile_headers(${target} REUSE_FROM qv_pch_lib)
endfunction()
function(qv_precompile_tests target)
  target_compile_definitions(${target} PRIVATE ${QV_TEST_DEFINITIONS})
  target_precompile_headers(${target} REUSE_FROM qv_pch_tests)
endfunction()

# qv_group(NAME DIRS dir... DEPS target...)
# Sources are the *.cpp files of the listed folders (tests excluded); tests are
# the *_test.cpp files beside them, built into <NAME>_tests and run by CTest.
# A group without sources yet is skipped, so areas can grow independently.
function(qv_group name)
  cmake_parse_arguments(G "SEPARATE_TESTS" "" "DIRS;DEPS;TEST_DEPS" ${ARGN})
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
    if(G_SEPARATE_TESTS)
      set_target_properties(${name}_tests PROPERTIES UNITY_BUILD OFF)
    endif()
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
