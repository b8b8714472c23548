# cmake -DBUILD=<build tree> -P reconfigure_test.cmake
#
# Configuring a build tree again (scripts/run.sh does so on every start)
# gives the build nothing to compile: the configure step rewrites no source
# or header whose text it leaves the same, so every time stamp the build
# compares stays as it was.

set(stamp "${BUILD}/reconfigure_test.stamp")
file(TOUCH "${stamp}")
# A file written in the same clock tick as the stamp would not count as newer.
execute_process(COMMAND sleep 0.05)
execute_process(COMMAND ${CMAKE_COMMAND} ${BUILD} OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring ${BUILD} again failed:\n${err}")
endif()
execute_process(COMMAND find ${BUILD} -type f -newer ${stamp}
    ( -name *.c -o -name *.cc -o -name *.cpp -o -name *.cxx
      -o -name *.h -o -name *.hh -o -name *.hpp -o -name *.hxx -o -name *.inc )
  OUTPUT_VARIABLE rewritten RESULT_VARIABLE rc)
file(REMOVE "${stamp}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not look through ${BUILD}")
endif()
if(NOT rewritten STREQUAL "")
  message(FATAL_ERROR "configuring again rewrote what the build compiles:\n${rewritten}")
endif()
