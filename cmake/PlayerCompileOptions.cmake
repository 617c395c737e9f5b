# Compiler and linker settings for the program's own code and executables,
# beyond the warnings every target gets (top-level CMakeLists.txt).
#
#   player_compile_options(<target>)
#
# The Windows build keeps the file users download small: the code is
# optimised for size as far as GCC goes (-Oz), each function and each object
# gets a section of its own and executables and DLLs are linked
# with --gc-sections, so that code nothing calls (ours or the static
# runtime's) stays out; and C++ code is built without run-time type
# information, which nothing here asks for (no dynamic_cast, no typeid;
# exceptions keep the type information they need).
# LTO is not used: GCC 12 stops with an internal error on this code.
function(player_compile_options target)
  if(NOT WIN32)
    return()
  endif()
  target_compile_options(${target} PRIVATE -Oz -ffunction-sections -fdata-sections
                                           $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE -Wl,--gc-sections)
  endif()
endfunction()
