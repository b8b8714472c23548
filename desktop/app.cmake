# The desktop program quorvane-desktop: the window shell (GTK 3 + WebKitGTK),
# the named commands, login autostart, the command-line installer and the
# application's configuration.
#
# quorvane_desktop holds everything that does not need the window toolkit, so
# its tests run without a display; the program adds the shell and the
# embedded page.

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

set(QV_APP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src)
file(GLOB qv_app_all CONFIGURE_DEPENDS ${QV_APP_DIR}/*.cpp)
set(qv_app_lib_srcs)
set(qv_app_test_srcs)
foreach(f IN LISTS qv_app_all)
  if(f MATCHES "_test\\.cpp$")
    list(APPEND qv_app_test_srcs ${f})
  elseif(NOT f MATCHES "/(main|shell|updater_binding|single_instance|refusal_dialog)\\.cpp$")
    list(APPEND qv_app_lib_srcs ${f})
  endif()
endforeach()

add_library(quorvane_desktop STATIC ${qv_app_lib_srcs})
target_include_directories(quorvane_desktop PUBLIC ${QV_APP_DIR})
target_link_libraries(quorvane_desktop PUBLIC quorvane_core)
target_compile_definitions(quorvane_desktop PRIVATE QV_SITE_URL="${QV_SITE_URL}")
if(TARGET quorvane_updater)
  # The real updater; without it the commands answer the idle stand-in.
  target_sources(quorvane_desktop PRIVATE ${QV_APP_DIR}/updater_binding.cpp)
  target_compile_definitions(quorvane_desktop PRIVATE QV_HAVE_UPDATER=1)
  target_link_libraries(quorvane_desktop PUBLIC quorvane_updater)
endif()
qv_precompile(quorvane_desktop)

# The page to embed: the web build when the page's build file provides it,
# else the placeholder page. The table is generated at build time, since the
# built names carry content hashes.
if(DEFINED QV_WEB_DIST_DIR AND TARGET quorvane-web)
  set(qv_page_dir ${QV_WEB_DIST_DIR})
  set(qv_page_target quorvane-web)
else()
  set(qv_page_dir ${QV_APP_DIR}/placeholder)
  set(qv_page_target)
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

add_executable(quorvane-desktop ${QV_APP_DIR}/main.cpp ${QV_APP_DIR}/shell.cpp ${QV_APP_DIR}/single_instance.cpp
  ${QV_APP_DIR}/refusal_dialog.cpp ${qv_assets_cpp})
set_source_files_properties(${qv_assets_cpp} PROPERTIES GENERATED TRUE SKIP_UNITY_BUILD_INCLUSION TRUE)
add_dependencies(quorvane-desktop quorvane-desktop-assets)
target_link_libraries(quorvane-desktop PRIVATE quorvane_desktop PkgConfig::GTK3 PkgConfig::WEBKIT)
qv_precompile(quorvane-desktop)
# Development builds find the command-line tool beside the program, as the
# installed application folder has it under resources/.
if(TARGET quorvane)
  add_dependencies(quorvane-desktop quorvane)
  add_custom_command(TARGET quorvane-desktop POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:quorvane> $<TARGET_FILE_DIR:quorvane-desktop>/quorvane
    VERBATIM)
endif()

# The application folder: bin/quorvane-desktop and resources/quorvane (the
# updater's marker file is installed by its own build file).
install(TARGETS quorvane-desktop RUNTIME DESTINATION bin)
if(TARGET quorvane)
  install(TARGETS quorvane RUNTIME DESTINATION resources)
endif()

if(qv_app_test_srcs)
  add_executable(desktop_tests ${qv_app_test_srcs})
  target_link_libraries(desktop_tests PRIVATE quorvane_desktop GTest::gtest_main GTest::gmock)
  qv_precompile_tests(desktop_tests)
  set_target_properties(desktop_tests PROPERTIES UNITY_BUILD OFF)
  if(TARGET quorvane)
    add_dependencies(desktop_tests quorvane)
    target_compile_definitions(desktop_tests PRIVATE QV_QUORVANE="$<TARGET_FILE:quorvane>")
  endif()
  gtest_discover_tests(desktop_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()

add_test(NAME desktop_assets_generator
  COMMAND ${CMAKE_COMMAND} -DGEN=${CMAKE_CURRENT_SOURCE_DIR}/gen_assets.cmake
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/gen_assets_test -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/gen_assets_test.cmake)

# The real window under Xvfb, driven through WebKitWebDriver. GTK and WebKit
# are not run in the sanitizer builds.
find_program(QV_WEBDRIVER WebKitWebDriver)
find_program(QV_XVFB Xvfb)
if(QV_WEBDRIVER AND QV_XVFB AND EXISTS /usr/bin/python3 AND NOT QV_SANITIZE AND NOT QV_TSAN)
  add_test(NAME desktop_window COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/window_test.py)
  set_tests_properties(desktop_window PROPERTIES
    ENVIRONMENT "QV_DESKTOP=$<TARGET_FILE:quorvane-desktop>;QV_QUORVANE=$<TARGET_FILE:quorvane>;QV_TEST_HOST=$<TARGET_FILE:quorvane-test-host>;QV_WEBDRIVER=${QV_WEBDRIVER}"
    TIMEOUT 300
    SKIP_RETURN_CODE 77)
endif()
