# Checks that the source folders include one another one way only:
#
#   player, headless  ->  game  ->  runtime  ->  interp  ->  kit  ->  core
#   ->  ppu, audio, coproc (which include none of each other)
#
# A folder may include its own headers and those of any folder to its right;
# seams/test_seams.h may be included by every folder. One include crosses the
# layers by design: the SA-1 (coproc) runs its 65816 code on the interpreter's
# CPU core, interp/interp_cpu.h, which itself needs only core/cpu_state.h.
# Run with
#   cmake -DSOURCE_DIR=<project root> -P cmake/CheckLayers.cmake
# It lists every include that runs the wrong way and fails when there is one.

set(_ranks coproc 0 audio 0 ppu 0 core 1 kit 2 interp 3 runtime 4 game 5 player 6 headless 6)

function(_layer_rank folder out)
  list(FIND _ranks "${folder}" _i)
  if(_i EQUAL -1)
    set(${out} "" PARENT_SCOPE)
  else()
    math(EXPR _i "${_i} + 1")
    list(GET _ranks ${_i} _r)
    set(${out} ${_r} PARENT_SCOPE)
  endif()
endfunction()

set(_wrong 0)
foreach(_folder coproc audio ppu core kit interp runtime game player headless)
  _layer_rank(${_folder} _own)
  file(GLOB_RECURSE _files "${SOURCE_DIR}/${_folder}/*.cpp" "${SOURCE_DIR}/${_folder}/*.h")
  foreach(_file IN LISTS _files)
    file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"/]+)/.*" "\\1" _target "${_line}")
      if(_target STREQUAL "seams" OR _target STREQUAL _folder)
        continue()
      endif()
      if(_folder STREQUAL "coproc" AND _line MATCHES "\"interp/interp_cpu\\.h\"")
        continue()
      endif()
      _layer_rank(${_target} _their)
      if(_their STREQUAL "" OR NOT _their LESS _own)
        file(RELATIVE_PATH _rel "${SOURCE_DIR}" "${_file}")
        message("${_rel}: ${_line}")
        math(EXPR _wrong "${_wrong} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_wrong GREATER 0)
  message(FATAL_ERROR "${_wrong} include(s) run against the layers")
endif()
message("the layers include one another one way")
