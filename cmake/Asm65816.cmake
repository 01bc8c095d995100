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

# ---- game routines made from 65816 sources -----------------------------------
#
#   tornik_recompile(<name> LIST <routine list> PREFIX <prefix> ENTRIES <namespace>
#                    INCLUDE <header> TABLE <table> SOURCES_NAME <symbol>
#                    SOURCES <.s files...> [INCLUDE_DIRS <dirs...>] [DEPENDS <files...>])
#
# runs the recompiler (tools/recomp/recomp.py, Python 3 standard library) at
# build time: ca65/ld65 assemble the sources, and for every row of the list
# marked BODY it writes the routine's C++ on the routine kit. It sets in the
# caller's scope:
#   <name>_BODIES  the generated bodies and the start-up check records
#                  (<SOURCES_NAME>[]), to compile into the library that
#                  holds the list's table
#   <name>_IMAGE   the assembled bytes, blocks and labels (<PREFIX>_recomp_image,
#                  game/recomp_image.h), for tests
# Paths are absolute or relative to the calling folder; INCLUDE is the header
# the generated code includes (it declares the list's bodies and entries).
# An instruction or form the recompiler cannot carry stops the build with the
# source line and the reason.

find_program(TORNIK_OD65 od65)
# The distribution's interpreter that scripts/setup-build-test installs, when
# there is one, before whatever else PATH offers.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(TORNIK_RECOMP_DIR "${PROJECT_SOURCE_DIR}/tools/recomp")
set(TORNIK_OPCODES_DEF "${PROJECT_SOURCE_DIR}/cpu65816/opcodes_65816.def")

function(tornik_recompile name)
  cmake_parse_arguments(ARG "" "LIST;PREFIX;ENTRIES;INCLUDE;TABLE;SOURCES_NAME"
                        "SOURCES;INCLUDE_DIRS;DEPENDS" ${ARGN})
  if(NOT TORNIK_CA65 OR NOT TORNIK_LD65 OR NOT TORNIK_OD65)
    message(FATAL_ERROR "ca65/ld65/od65 not found: install Debian's cc65 (scripts/setup-build-test does)")
  endif()
  foreach(arg LIST PREFIX ENTRIES INCLUDE TABLE SOURCES_NAME)
    if(NOT ARG_${arg})
      message(FATAL_ERROR "tornik_recompile(${name}): ${arg} is required")
    endif()
  endforeach()
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/recomp_${name}")
  get_filename_component(_list "${ARG_LIST}" ABSOLUTE)
  set(_srcs "")
  set(_bodies "")
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(_abs "${src}" ABSOLUTE)
    list(APPEND _srcs "${_abs}")
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${_abs}")
    string(REGEX REPLACE "\\.[^.]*$" "" _stem "${_rel}")
    string(REGEX REPLACE "[/.-]" "_" _stem "${_stem}")
    list(APPEND _bodies "${_out}/${ARG_PREFIX}_${_stem}.cpp")
  endforeach()
  list(APPEND _bodies "${_out}/${ARG_PREFIX}_sources.cpp")
  set(_image "${_out}/${ARG_PREFIX}_image.cpp")
  set(_incs "")
  foreach(dir IN LISTS ARG_INCLUDE_DIRS)
    get_filename_component(_d "${dir}" ABSOLUTE)
    list(APPEND _incs -I "${_d}")
  endforeach()
  file(GLOB _tool CONFIGURE_DEPENDS "${TORNIK_RECOMP_DIR}/*.py")
  add_custom_command(
    OUTPUT ${_bodies} "${_image}"
    COMMAND "${Python3_EXECUTABLE}" "${TORNIK_RECOMP_DIR}/recomp.py"
            --ca65 "${TORNIK_CA65}" --ld65 "${TORNIK_LD65}" --od65 "${TORNIK_OD65}"
            --opcodes "${TORNIK_OPCODES_DEF}" --list "${_list}" --root "${PROJECT_SOURCE_DIR}"
            --out "${_out}" --prefix ${ARG_PREFIX} --entries ${ARG_ENTRIES}
            --include ${ARG_INCLUDE} --table ${ARG_TABLE} --sources-name ${ARG_SOURCES_NAME}
            ${_incs} ${_srcs}
    DEPENDS ${_srcs} "${_list}" ${_tool} "${TORNIK_OPCODES_DEF}" ${ARG_DEPENDS}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Recompiling the 65816 sources of ${name}"
    VERBATIM)
  add_custom_target(recomp_${name} DEPENDS ${_bodies} "${_image}")
  set(${name}_BODIES ${_bodies} PARENT_SCOPE)
  set(${name}_IMAGE "${_image}" PARENT_SCOPE)
endfunction()
