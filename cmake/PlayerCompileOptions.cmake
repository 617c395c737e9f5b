# Compiler and linker settings for the code we write, kept in one place.
#
#   player_compile_options(<target>)
#
# Warnings are errors everywhere. The Windows build also puts each function
# and each object in a section of its own, and links executables and DLLs
# with --gc-sections, so that code nothing calls (ours or the static
# runtime's) stays out of the file users download. LTO is not used: GCC 12
# stops with an internal error on this code.
function(player_compile_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(NOT WIN32)
    return()
  endif()
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE -Wl,--gc-sections)
  endif()
endfunction()
