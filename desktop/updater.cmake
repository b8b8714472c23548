# The self-updater: a library without any window code, so it is built and
# tested on its own; the desktop program links it.

set(QV_UPDATE_BASE_URL "${QV_SITE_URL}" CACHE STRING
    "Origin of the release host the updater asks (QUORVANE_UPDATE_BASE_URL overrides it at run time)")

# SHA-512 of the downloaded package.
find_package(OpenSSL REQUIRED)

# The install script is embedded into the program: it must be the file that
# was tested, and nothing beside the executable can be swapped for it.
set(QV_UPDATER_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/resources/linux-update.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QV_UPDATER_SCRIPT})
file(READ ${QV_UPDATER_SCRIPT} qv_script_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," qv_script_bytes "${qv_script_hex}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/updater_gen/linux_update_script.inc.tmp "${qv_script_bytes}\n")
file(COPY_FILE ${CMAKE_CURRENT_BINARY_DIR}/updater_gen/linux_update_script.inc.tmp
     ${CMAKE_CURRENT_BINARY_DIR}/updater_gen/linux_update_script.inc ONLY_IF_DIFFERENT)

set(QV_UPDATER_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/updater)
add_library(quorvane_updater STATIC
  ${QV_UPDATER_DIR}/app_folder.cpp
  ${QV_UPDATER_DIR}/check.cpp
  ${QV_UPDATER_DIR}/config.cpp
  ${QV_UPDATER_DIR}/download.cpp
  ${QV_UPDATER_DIR}/http.cpp
  ${QV_UPDATER_DIR}/install.cpp
  ${QV_UPDATER_DIR}/install_script.cpp
  ${QV_UPDATER_DIR}/launcher.cpp
  ${QV_UPDATER_DIR}/package_room.cpp
  ${QV_UPDATER_DIR}/release.cpp
  ${QV_UPDATER_DIR}/rules.cpp
  ${QV_UPDATER_DIR}/status.cpp
  ${QV_UPDATER_DIR}/updater.cpp
  ${QV_UPDATER_DIR}/verify.cpp)
target_include_directories(quorvane_updater PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src
  PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/updater_gen)
target_link_libraries(quorvane_updater PUBLIC quorvane_core CURL::libcurl OpenSSL::Crypto)
target_compile_definitions(quorvane_updater PRIVATE QV_UPDATE_BASE_URL="${QV_UPDATE_BASE_URL}")
qv_precompile(quorvane_updater)

# The marker that makes an unpacked folder an installed application the
# updater may replace. Its version is CMake's copy of the product version; a
# test checks that the two agree.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/quorvane-bundle.json.in
               ${CMAKE_CURRENT_BINARY_DIR}/quorvane-bundle.json @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorvane-bundle.json DESTINATION ${QV_APP_FOLDER})

# A small program updating itself from a temporary application folder: the
# end-to-end test of the updater. Built with the tests, never installed.
add_executable(quorvane-updater-e2e ${QV_UPDATER_DIR}/e2e/e2e_main.cpp)
target_link_libraries(quorvane-updater-e2e PRIVATE quorvane_updater)
qv_precompile(quorvane-updater-e2e)

file(GLOB qv_updater_tests CONFIGURE_DEPENDS ${QV_UPDATER_DIR}/*_test.cpp)
if(qv_updater_tests)
add_executable(updater_tests ${qv_updater_tests})
target_include_directories(updater_tests PRIVATE ${QV_UPDATER_DIR}/testing)
target_link_libraries(updater_tests PRIVATE quorvane_updater OpenSSL::SSL Boost::headers
  GTest::gtest_main GTest::gmock)
qv_precompile_tests(updater_tests)
# The test files share fixture names.
set_target_properties(updater_tests PROPERTIES UNITY_BUILD OFF)
target_compile_definitions(updater_tests PRIVATE
  QV_UPDATER_E2E="$<TARGET_FILE:quorvane-updater-e2e>"
  QV_UPDATER_SCRIPT="${QV_UPDATER_SCRIPT}"
  QV_PROJECT_VERSION="${PROJECT_VERSION}"
  QV_BUNDLE_MARKER="${CMAKE_CURRENT_BINARY_DIR}/quorvane-bundle.json"
  QV_DESKTOP_PROGRAM="$<$<TARGET_EXISTS:quorvane-desktop>:$<TARGET_FILE:quorvane-desktop>>")
add_dependencies(updater_tests quorvane-updater-e2e)
gtest_discover_tests(updater_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()

# The release package (Quorvane-<version>-linux-<arch>.tar.gz in dist/ of the
# build folder), packed from what `cmake --install` makes.
add_custom_target(package-linux
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/package.sh ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/dist
  USES_TERMINAL)
# The package script refuses builds unfit for release (not Release, with
# sanitizers, or embedding the placeholder page); the configure refuses a
# Release build without the page's toolchain. Configures two builds of its own.
add_test(NAME package_refuses_unfit_builds
  COMMAND /bin/bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/package_test.sh ${PROJECT_SOURCE_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/package_test "${CMAKE_GENERATOR}")
set_tests_properties(package_refuses_unfit_builds PROPERTIES TIMEOUT 300)
