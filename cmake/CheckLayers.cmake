# Checks that the source folders include one another one way only:
#
#   player, headless  ->  game  ->  runtime  ->  interp  ->  kit  ->  core
#   ->  ppu, audio, coproc (which include none of each other)
#   ->  cpu65816, diag (which include none of each other)  ->  files
#
# A folder may include its own headers and those of any folder to its right;
# seams/test_seams.h may be included by every folder. The 65816 core
# (cpu65816) and the diagnostic files (diag) lie below the components: the
# interpreter bridge, the routine kit and the SA-1 all run on the core, and
# the traces, logs and statistics of every layer write through diag; neither
# includes the other. The file calls by path (files) are the lowest layer:
# every layer that opens, tests or lists a file by its path, diag among
# them, does so through them, and files includes no other folder.
# Run with
#   cmake -DSOURCE_DIR=<project root> -P cmake/CheckLayers.cmake
# It lists every include that runs the wrong way and fails when there is one.

set(_ranks files 0 cpu65816 1 diag 1 coproc 2 audio 2 ppu 2 core 3 kit 4 interp 5 runtime 6 game 7 player 8 headless 8)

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
foreach(_folder files cpu65816 diag coproc audio ppu core kit interp runtime game player headless)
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
