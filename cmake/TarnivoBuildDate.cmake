# Build dates of the executables.
#
# tarnivo_add_build_date(<target> DEPENDS <targets or files>...)
#
# Adds to the target a generated C++ file that defines CurrentVersionDate, the
# date and time of the build in the form YYYY/MM/DD hh:mm:ss. The file is
# written again whenever one of DEPENDS is rebuilt, so each build of the
# program carries the date it was made (SOURCE_DATE_EPOCH, when set, fixes it
# for reproducible builds).

set(TARNIVO_BUILD_DATE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TarnivoBuildDateWrite.cmake")

function(tarnivo_add_build_date target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "DEPENDS")
  set(out "${CMAKE_BINARY_DIR}/generated/${target}_build_date.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} -P "${TARNIVO_BUILD_DATE_SCRIPT}"
    DEPENDS ${ARG_DEPENDS} "${TARNIVO_BUILD_DATE_SCRIPT}"
    COMMENT "Stamping the build date of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
