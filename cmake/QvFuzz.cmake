# Every fuzz/<name>_fuzz.cpp beside the code of the core or the command-line
# tool becomes the program fuzz_<name>; its seed inputs are the files of the
# folder fuzz/<name>_corpus next to it. The list of targets with their
# programs and corpus folders is written to fuzz_targets.txt for
# scripts/fuzz.sh, one "name program corpus" line per target.
file(GLOB_RECURSE qv_fuzz_sources CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/core/*/fuzz/*_fuzz.cpp
     ${PROJECT_SOURCE_DIR}/cli/src/fuzz/*_fuzz.cpp)
list(SORT qv_fuzz_sources)
set(qv_fuzz_lines "")
set(qv_fuzz_targets "")
foreach(src IN LISTS qv_fuzz_sources)
  get_filename_component(stem ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${stem})
  get_filename_component(dir ${src} DIRECTORY)
  if(TARGET fuzz_${name})
    message(FATAL_ERROR "two fuzz targets named ${name}")
  endif()
  add_executable(fuzz_${name} ${src})
  # The tool's library (for the MCP reader) and the whole core; only what a
  # target calls is linked in.
  target_link_libraries(fuzz_${name} PRIVATE quorvane_cli quorvane_core)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES UNITY_BUILD OFF)
  string(APPEND qv_fuzz_lines "${name} $<TARGET_FILE:fuzz_${name}> ${dir}/${name}_corpus\n")
  list(APPEND qv_fuzz_targets fuzz_${name})
endforeach()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz_targets.txt CONTENT "${qv_fuzz_lines}")
add_custom_target(fuzz_all DEPENDS ${qv_fuzz_targets})
