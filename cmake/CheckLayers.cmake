# Checks that the source folders include one another one way only:
#
#   player, headless  ->  game  ->  runtime  ->  interp  ->  kit  ->  core
#   ->  ppu, audio, coproc (which include none of each other)
#   ->  cpu65816, diag (which include none of each other)
#
# A folder may include its own headers and those of any folder to its right;
# seams/test_seams.h may be included by every folder. The 65816 core
# (cpu65816) and the diagnostic files (diag) are the lowest layer: the
# interpreter bridge, the routine kit and the SA-1 all run on the core, the
# traces, logs and statistics of every layer write through diag, and neither
# includes another folder.
# Run with
#   cmake -DSOURCE_DIR=<project root> -P cmake/CheckLayers.cmake
# It lists every include that runs the wrong way and fails when there is one.

set(_ranks cpu65816 0 diag 0 coproc 1 audio 1 ppu 1 core 2 kit 3 interp 4 runtime 5 game 6 player 7 headless 7)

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
foreach(_folder cpu65816 diag coproc audio ppu core kit interp runtime game player headless)
  _layer_rank(${_folder} _own)
  file(GLOB_RECURSE _files "${SOURCE_DIR}/${_folder}/*.cpp" "${SOURCE_DIR}/${_folder}/*.h")
  foreach(_file IN LISTS _files)
    file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"/]+)/.*" "\\1" _target "${_line}")
      if(_target STREQUAL "seams" OR _target STREQUAL _folder)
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
