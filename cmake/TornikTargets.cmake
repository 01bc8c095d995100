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

# tornik_add_library(<name>): a static library of every .cpp file in the
# calling folder (not its subfolders). A folder without sources yet gives an
# empty library, so the link group above can always name it.
function(tornik_add_library name)
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT _srcs)
    set(_srcs "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_link_libraries(${name} PUBLIC tornik_options)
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
