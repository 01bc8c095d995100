# Build-time assembly of 65816 programs with ca65/ld65 (Debian's cc65).
#
#   tornik_assemble_65816(<name> SOURCE <file.s> START <hex address>
#                         [SIZE <hex bytes>] [DEPENDS <files...>])
#
# assembles <file.s> (path relative to the calling folder) as one CODE segment
# placed at START (a 24-bit CPU address written as hexadecimal digits, e.g.
# C08000) and links it into ${CMAKE_CURRENT_BINARY_DIR}/asm65816/<name>.bin,
# with a ld65 map and debug-info file beside it. It sets <name>_BIN in the
# caller's scope to the binary's path and adds the custom target
# asm65816_<name>; a target that reads the binary depends on that target.
# The source's own includes (.include, .incbin) are listed in DEPENDS.

find_program(TORNIK_CA65 ca65)
find_program(TORNIK_LD65 ld65)

function(tornik_assemble_65816 name)
  cmake_parse_arguments(ARG "" "SOURCE;START;SIZE" "DEPENDS" ${ARGN})
  if(NOT TORNIK_CA65 OR NOT TORNIK_LD65)
    message(FATAL_ERROR "ca65/ld65 not found: install Debian's cc65 (scripts/setup-build-test does)")
  endif()
  if(NOT ARG_SOURCE OR NOT ARG_START)
    message(FATAL_ERROR "tornik_assemble_65816(${name}): SOURCE and START are required")
  endif()
  if(NOT ARG_SIZE)
    set(ARG_SIZE 10000)
  endif()
  set(_dir "${CMAKE_CURRENT_BINARY_DIR}/asm65816")
  set(_src "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE}")
  set(_cfg "${_dir}/${name}.cfg")
  set(_obj "${_dir}/${name}.o")
  set(_bin "${_dir}/${name}.bin")
  file(MAKE_DIRECTORY "${_dir}")
  file(GENERATE OUTPUT "${_cfg}" CONTENT
"MEMORY { ROM: start=$${ARG_START}, size=$${ARG_SIZE}, file=%O; }
SEGMENTS { CODE: load=ROM, type=ro; RODATA: load=ROM, type=ro, optional=yes; }
")
  add_custom_command(
    OUTPUT "${_bin}"
    COMMAND "${TORNIK_CA65}" --cpu 65816 -g -I "${CMAKE_CURRENT_SOURCE_DIR}" -o "${_obj}" "${_src}"
    COMMAND "${TORNIK_LD65}" -C "${_cfg}" -o "${_bin}" -m "${_dir}/${name}.map"
            --dbgfile "${_dir}/${name}.dbg" "${_obj}"
    DEPENDS "${_src}" "${_cfg}" ${ARG_DEPENDS}
    COMMENT "Assembling 65816 program ${ARG_SOURCE}"
    VERBATIM)
  add_custom_target(asm65816_${name} DEPENDS "${_bin}")
  set(${name}_BIN "${_bin}" PARENT_SCOPE)
endfunction()
