# Version blocks of the executables.
#
# tarnivo_add_version_block(<target> <a.b.c.d> [NAME <name>] [FILE_DATE <n>])
#
# Generates, at build time, a C++ file holding the target's version block (the
# binary layout of a Windows version resource) in the ELF section
# "tarnivo_version" and adds it to the target. Lib/uAppVersion finds the block
# at run time through the linker's __start_/__stop_tarnivo_version symbols.
# NAME defaults to the target's name, FILE_DATE (the fixed part's 64-bit file
# date) to 0.

add_executable(tarnivo_versionblock_gen "${CMAKE_CURRENT_LIST_DIR}/versionblock_gen.cpp")
set_target_properties(tarnivo_versionblock_gen PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tools")

function(tarnivo_add_version_block target version)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "NAME;FILE_DATE" "")
  if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "tarnivo_add_version_block: '${version}' is not a.b.c.d")
  endif()
  if(NOT ARG_NAME)
    set(ARG_NAME "${target}")
  endif()
  if(NOT ARG_FILE_DATE)
    set(ARG_FILE_DATE 0)
  endif()
  set(out "${CMAKE_BINARY_DIR}/generated/${target}_version_block.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/generated"
    COMMAND tarnivo_versionblock_gen "${out}" "${version}" "${ARG_NAME}" "${ARG_FILE_DATE}"
    DEPENDS tarnivo_versionblock_gen
    COMMENT "Generating the version block of ${target} (${version})"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
