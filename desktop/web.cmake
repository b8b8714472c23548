# The embedded page (desktop/web): React + Vite + TypeScript from npm.
#
# Build: `npm run build` writes desktop/web/dist (index.html, one script, one
# stylesheet), which the window shell's asset table embeds. The target
# `quorvane-web` runs it whenever the page's sources or lock file change;
# `npm ci` in desktop/web must have run before configuring (scripts/test.sh
# does it); without it there is no such target and the application embeds its
# placeholder page. A build without Node can pass a ready folder with
# -DQV_WEB_DIST=<folder>. QV_WEB_DIST_DIR names the folder to embed.
set(QV_WEB_DIST "" CACHE PATH "A ready build of the page to embed instead of building desktop/web")
# A build without the page's toolchain (the npm registry out of reach) embeds
# the placeholder page; a Release build does so only when asked explicitly,
# since a release without the interface could never be updated from the
# window. scripts/package.sh refuses such a build.
option(QV_PLACEHOLDER_PAGE "Embed the placeholder page instead of building desktop/web" OFF)
set(QV_WEB_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/web)

find_program(QV_NPM npm)
if(QV_PLACEHOLDER_PAGE)
  message(STATUS "desktop/web: quorvane-desktop embeds the placeholder page (QV_PLACEHOLDER_PAGE)")
elseif(QV_WEB_DIST)
  set(QV_WEB_DIST_DIR ${QV_WEB_DIST})
  add_custom_target(quorvane-web)
elseif(NOT QV_NPM OR NOT EXISTS "${QV_NPM}" OR NOT EXISTS ${QV_WEB_SOURCE_DIR}/node_modules/.bin/vite)
  # Without the page's toolchain the application embeds its placeholder page;
  # run `npm ci` in desktop/web (scripts/test.sh does) and configure again.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    message(FATAL_ERROR "desktop/web: the page's npm packages are not installed, and a Release build "
      "must embed the page. Run `npm ci` in desktop/web (scripts/run.sh and scripts/package.sh do) and "
      "configure again, or pass -DQV_PLACEHOLDER_PAGE=ON for a build without the interface.")
  endif()
  message(WARNING "desktop/web: npm packages not installed; quorvane-desktop embeds the placeholder page")
else()
  set(QV_WEB_DIST_DIR ${QV_WEB_SOURCE_DIR}/dist)
  file(GLOB_RECURSE QV_WEB_INPUTS CONFIGURE_DEPENDS
    ${QV_WEB_SOURCE_DIR}/src/*.ts ${QV_WEB_SOURCE_DIR}/src/*.tsx ${QV_WEB_SOURCE_DIR}/src/*.css)
  list(APPEND QV_WEB_INPUTS
    ${QV_WEB_SOURCE_DIR}/index.html ${QV_WEB_SOURCE_DIR}/vite.config.ts
    ${QV_WEB_SOURCE_DIR}/package.json ${QV_WEB_SOURCE_DIR}/package-lock.json)
  set(QV_WEB_STAMP ${CMAKE_CURRENT_BINARY_DIR}/web-dist.stamp)
  # dist/index.html too, so a removed dist/ is built again.
  add_custom_command(OUTPUT ${QV_WEB_STAMP} ${QV_WEB_DIST_DIR}/index.html
    COMMAND ${CMAKE_COMMAND} -E env VITE_QV_SITE_URL=${QV_SITE_URL} ${QV_NPM} run --silent build -- --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${QV_WEB_STAMP}
    WORKING_DIRECTORY ${QV_WEB_SOURCE_DIR}
    DEPENDS ${QV_WEB_INPUTS}
    COMMENT "Building the page (desktop/web/dist)"
    VERBATIM)
  add_custom_target(quorvane-web DEPENDS ${QV_WEB_STAMP})
endif()

# The page's own suites (types, unit tables, browser flows against the built
# page). They test no C++, so they run once, not again in the sanitizer build.
if(NOT QV_SANITIZE AND NOT QV_TSAN)
  find_program(QV_NODE node)
  if(QV_NODE)
    add_test(NAME web_unit COMMAND ${QV_NODE} ${QV_WEB_SOURCE_DIR}/run.mjs unit)
    add_test(NAME web_e2e COMMAND ${QV_NODE} ${QV_WEB_SOURCE_DIR}/run.mjs e2e)
    set_tests_properties(web_unit PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
    set_tests_properties(web_e2e PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
  endif()
endif()
