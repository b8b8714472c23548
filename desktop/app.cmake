# The desktop program quorvane-desktop: the window shell (GTK 3 + WebKitGTK),
# the named commands, login autostart, the command-line installer and the
# application's configuration.
#
# quorvane_desktop (src/) holds everything that does not need the window
# toolkit, so its tests run without a display; the program adds the shell on
# GTK and WebKitGTK (src/gtk/), the embedded page and its configuration.

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

# A development build shows the page from desktop/web's development server
# (`npm run dev`, http://127.0.0.1:1420/) instead of the embedded page, so a
# change to the page needs no new build. Never for a release.
option(QV_DEV_PAGE "quorvane-desktop loads the page from the development server on 127.0.0.1:1420" OFF)
if(QV_DEV_PAGE AND CMAKE_BUILD_TYPE STREQUAL "Release")
  message(FATAL_ERROR "QV_DEV_PAGE is for development builds; a Release build embeds the page")
endif()

set(QV_APP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src)
file(GLOB qv_app_all CONFIGURE_DEPENDS ${QV_APP_DIR}/*.cpp)
set(qv_app_lib_srcs)
set(qv_app_test_srcs)
foreach(f IN LISTS qv_app_all)
  if(f MATCHES "_test\\.cpp$")
    list(APPEND qv_app_test_srcs ${f})
  elseif(NOT f MATCHES "/app_context\\.cpp$")
    list(APPEND qv_app_lib_srcs ${f})
  endif()
endforeach()
# The configuration is compiled into each program rather than the library:
# it is where a development build differs (QV_DEV_PAGE).
set(qv_app_context ${QV_APP_DIR}/app_context.cpp)
set_source_files_properties(${qv_app_context} PROPERTIES
  COMPILE_DEFINITIONS QV_SITE_URL="${QV_SITE_URL}" SKIP_UNITY_BUILD_INCLUSION TRUE)

add_library(quorvane_desktop STATIC ${qv_app_lib_srcs})
# The lookups of the page's files, whose table only the program has: kept out
# of the batches, so the tests never link them.
set_source_files_properties(${QV_APP_DIR}/assets.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION TRUE)
target_include_directories(quorvane_desktop PUBLIC ${QV_APP_DIR})
target_link_libraries(quorvane_desktop PUBLIC quorvane_core quorvane_updater)
qv_precompile(quorvane_desktop)

# The page to embed: the web build when the page's build file provides it,
# else the placeholder page. The table is generated at build time, since the
# built names carry content hashes.
if(DEFINED QV_WEB_DIST_DIR AND TARGET quorvane-web)
  set(qv_page_dir ${QV_WEB_DIST_DIR})
  set(qv_page_target quorvane-web)
  set(QV_EMBEDDED_PAGE web CACHE INTERNAL "The page quorvane-desktop embeds (read by scripts/package.sh)")
else()
  set(qv_page_dir ${QV_APP_DIR}/placeholder)
  set(qv_page_target)
  set(QV_EMBEDDED_PAGE placeholder CACHE INTERNAL "The page quorvane-desktop embeds (read by scripts/package.sh)")
endif()
set(qv_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/app_gen/assets.cpp)
add_custom_target(quorvane-desktop-assets
  COMMAND ${CMAKE_COMMAND} -DDIST=${qv_page_dir} -DOUT=${qv_assets_cpp} -P ${CMAKE_CURRENT_SOURCE_DIR}/gen_assets.cmake
  BYPRODUCTS ${qv_assets_cpp}
  COMMENT "Embedding the page from ${qv_page_dir}"
  VERBATIM)
if(qv_page_target)
  add_dependencies(quorvane-desktop-assets ${qv_page_target})
endif()

# The window shell (src/gtk/) and the page, built once for the program and
# its development-page variant.
file(GLOB qv_app_window_srcs CONFIGURE_DEPENDS ${QV_APP_DIR}/gtk/*.cpp)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_library(quorvane_desktop_window OBJECT ${qv_app_window_srcs} ${qv_assets_cpp})
set_source_files_properties(${qv_assets_cpp} PROPERTIES GENERATED TRUE SKIP_UNITY_BUILD_INCLUSION TRUE)
add_dependencies(quorvane_desktop_window quorvane-desktop-assets)
target_link_libraries(quorvane_desktop_window PUBLIC quorvane_desktop PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::X11)
qv_precompile(quorvane_desktop_window)

add_executable(quorvane-desktop ${qv_app_context})
target_compile_definitions(quorvane-desktop PRIVATE QV_DEV_PAGE=$<BOOL:${QV_DEV_PAGE}>)
target_link_libraries(quorvane-desktop PRIVATE quorvane_desktop_window)
qv_precompile(quorvane-desktop)
# What the window tests start to show the development page against a
# stand-in server on the port; never installed.
if(NOT QV_DEV_PAGE)
  add_executable(quorvane-desktop-devpage ${qv_app_context})
  target_compile_definitions(quorvane-desktop-devpage PRIVATE QV_DEV_PAGE=1)
  target_link_libraries(quorvane-desktop-devpage PRIVATE quorvane_desktop_window)
  qv_precompile(quorvane-desktop-devpage)
endif()
# Development builds find the command-line tool beside the program, as the
# installed application folder has it under resources/.
add_dependencies(quorvane-desktop quorvane)
add_custom_command(TARGET quorvane-desktop POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:quorvane> $<TARGET_FILE_DIR:quorvane-desktop>/quorvane
  VERBATIM)

# The application folder <prefix>/Quorvane: bin/quorvane-desktop and
# resources/quorvane (the updater's marker file is installed by its own build
# file). Nothing else goes there: the updater refuses a folder holding more.
install(TARGETS quorvane-desktop RUNTIME DESTINATION ${QV_APP_FOLDER}/bin)
install(TARGETS quorvane RUNTIME DESTINATION ${QV_APP_FOLDER}/resources)

add_executable(desktop_tests ${qv_app_test_srcs} ${qv_app_context})
target_link_libraries(desktop_tests PRIVATE quorvane_desktop GTest::gtest_main GTest::gmock)
qv_precompile_tests(desktop_tests)
set_target_properties(desktop_tests PROPERTIES UNITY_BUILD OFF)
# The page's manifest of the command table, which a test compares (and,
# with QV_WRITE_MANIFEST=1, rewrites).
target_compile_definitions(desktop_tests PRIVATE
  QV_COMMANDS_MANIFEST="${CMAKE_CURRENT_SOURCE_DIR}/web/commands.json")
add_dependencies(desktop_tests quorvane)
target_compile_definitions(desktop_tests PRIVATE QV_QUORVANE="$<TARGET_FILE:quorvane>")
gtest_discover_tests(desktop_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

add_test(NAME desktop_assets_generator
  COMMAND ${CMAKE_COMMAND} -DGEN=${CMAKE_CURRENT_SOURCE_DIR}/gen_assets.cmake
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/gen_assets_test -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/gen_assets_test.cmake)
