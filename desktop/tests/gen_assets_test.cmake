# cmake -DGEN=<gen_assets.cmake> -DWORK=<scratch folder> -P gen_assets_test.cmake
#
# The asset table generator: a page build of exactly three files gives a table
# of those three; anything else fails the build.
file(REMOVE_RECURSE "${WORK}")

function(make_dist dir)
  file(WRITE "${dir}/index.html" "<!doctype html>")
  file(WRITE "${dir}/assets/index-Ab_1.js" "export {}")
  file(WRITE "${dir}/assets/index-Cd-2.css" "body{}")
endfunction()

function(generate dir out expect_ok)
  execute_process(COMMAND ${CMAKE_COMMAND} -DDIST=${dir} -DOUT=${out} -P ${GEN}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "generator refused ${dir}")
  elseif(NOT expect_ok AND rc EQUAL 0)
    message(FATAL_ERROR "generator accepted ${dir}")
  endif()
endfunction()

make_dist("${WORK}/good")
generate("${WORK}/good" "${WORK}/good.cpp" TRUE)
file(READ "${WORK}/good.cpp" table)
foreach(entry "{\"/index.html\", \"text/html; charset=utf-8\"" "{\"/assets/index-Ab_1.js\", \"text/javascript\""
              "{\"/assets/index-Cd-2.css\", \"text/css\"")
  string(FIND "${table}" "${entry}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing entry ${entry} in:\n${table}")
  endif()
endforeach()

make_dist("${WORK}/extra")
file(WRITE "${WORK}/extra/favicon.ico" "x")
generate("${WORK}/extra" "${WORK}/extra.cpp" FALSE)

make_dist("${WORK}/two-scripts")
file(WRITE "${WORK}/two-scripts/assets/index-Zz.js" "export {}")
generate("${WORK}/two-scripts" "${WORK}/two.cpp" FALSE)

make_dist("${WORK}/no-style")
file(REMOVE "${WORK}/no-style/assets/index-Cd-2.css")
generate("${WORK}/no-style" "${WORK}/no-style.cpp" FALSE)

generate("${WORK}/absent" "${WORK}/absent.cpp" FALSE)
file(REMOVE_RECURSE "${WORK}")
