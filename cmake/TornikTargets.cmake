# Common settings for the project's own targets.

add_library(tornik_options INTERFACE)
target_include_directories(tornik_options INTERFACE "${PROJECT_SOURCE_DIR}")
# -Wshadow=local is GCC's own (clang has no local-only form of -Wshadow and
# rejects the option); the GCC builds keep checking it.
target_compile_options(tornik_options INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wno-unused-parameter>
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<AND:$<BOOL:${TORNIK_WERROR}>,$<CXX_COMPILER_ID:GNU,Clang>>:-Werror>)
if(WIN32)
  # Standard C formatting (%llu, %zu) on the Windows C runtime.
  target_compile_definitions(tornik_options INTERFACE __USE_MINGW_ANSI_STDIO=1 WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

# Test copies. Test programs link a second build of the libraries, compiled
# with TORNIK_TEST_SEAMS: only that build has the test seams of
# seams/test_seams.h, and only there does a recompiled routine's block head
# ask the linked interpreter floor whether to yield (so that tests can stand
# in doubles) instead of testing the yield gate inline. The programs and the
# benchmarks link the libraries themselves; no program links both builds.
#
# tornik_seams_copy(<library> [<dependency>...]): the test copy
# <library>_seams, built from the library's sources, linked with the given
# dependencies (the test copies of what the library itself links).
function(tornik_seams_copy name)
  get_target_property(_srcs ${name} SOURCES)
  get_target_property(_dir ${name} SOURCE_DIR)
  set(_paths)
  foreach(_src IN LISTS _srcs)
    if(IS_ABSOLUTE "${_src}")
      list(APPEND _paths "${_src}")
    else()
      list(APPEND _paths "${_dir}/${_src}")
    endif()
  endforeach()
  add_library(${name}_seams STATIC ${_paths})
  target_compile_definitions(${name}_seams PUBLIC TORNIK_TEST_SEAMS)
  target_link_libraries(${name}_seams PUBLIC tornik_options ${ARGN})
endfunction()

# tornik_add_library(<name>): a static library of every .cpp file in the
# calling folder (not its subfolders), and its test copy <name>_seams when the
# tests are built. A folder without sources yet gives an empty library, so
# the link group above can always name it.
function(tornik_add_library name)
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT _srcs)
    set(_srcs "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_link_libraries(${name} PUBLIC tornik_options)
  if(TORNIK_BUILD_TESTS)
    tornik_seams_copy(${name})
  endif()
endfunction()

# tornik_add_program(<name> <sources...>): a program linked with the runtime.
function(tornik_add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE tornik_runtime tornik_options)
  if(WIN32)
    # Interpreter runs nest through bounces into recompiled routines (up to 64
    # levels of a few KiB each plus the routines between them): give the main
    # thread a 16 MiB stack (the Windows default is 1 MiB).
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++
                        -Wl,--stack,16777216)
  endif()
endfunction()
