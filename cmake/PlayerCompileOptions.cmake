# Compiler and linker settings for every target of ours: the program, its
# tests, test tools, benchmarks, the release tool and the fuzzers. No target
# sets warnings, Windows defines or sanitizers itself; each calls
#
#   player_compile_options(<target> [SIZE] [SANITIZE] [FUZZ])
#
# once, right after it is made (target options added later come after these,
# so a target may still turn one warning off). A check at the end of the
# configure step (player_check_compile_options) fails on any target that
# does not.
#
# Every target: warnings as errors; in the Windows build the wide-character
# API, the lean windows.h, no min/max macros, and Windows 10 as the target
# version.
#
# SIZE, the program's own code and executables (and the benchmarks' baseline
# programs, so that they compare like with like). The Windows build keeps the
# file users download small: the code is optimised for size as far as GCC
# goes (-Oz), each function and each object gets a section of its own and
# executables and DLLs are linked with --gc-sections, so that code nothing
# calls (ours or the static runtime's) stays out; and C++ code is built
# without run-time type information, which nothing here asks for (no
# dynamic_cast, no typeid; exceptions keep the type information they need).
# Executables are stripped. The whole program is optimised again at link
# time (-flto): code is inlined and merged across files and what no caller
# needs goes, which took the program from 321,024 to 267,776 bytes. The link
# keeps the program in one piece (-flto-partition=none): GCC 12 stops with an
# internal error when it splits this code into partitions. Static libraries
# are archived with the compiler's archiver, which indexes the symbols of such
# objects, and whatever links them gets the same link options. A Debug build
# (the windows-debug preset) keeps the build type's -O0 -g and the symbols and
# no link-time optimisation. Nothing on the host.
#
# SANITIZE, host test code: ASan and UBSan, stopping at the first fault, when
# PLAYER_SANITIZE is on. The link option is public, so whatever links a
# sanitized library links the sanitizer runtimes too. The product library
# itself is never sanitized: tests link their own sanitized copy of it.
#
# FUZZ, the fuzzers (clang only, tests/fuzz): SANITIZE's checks always, with
# libFuzzer's coverage, lightly optimised and with debug information for the
# reports; executables get libFuzzer's main.

# Archives of link-time-optimised objects need the compiler's archiver, which
# indexes their symbols through its plugin.
if(WIN32 AND CMAKE_CXX_COMPILER_AR AND CMAKE_CXX_COMPILER_RANLIB)
  set(CMAKE_AR ${CMAKE_CXX_COMPILER_AR})
  set(CMAKE_RANLIB ${CMAKE_CXX_COMPILER_RANLIB})
endif()

option(PLAYER_SANITIZE "Build the host tests with ASan and UBSan" ON)

set(PLAYER_WARNINGS -Wall -Wextra -Werror)
set(PLAYER_WIN32_DEFINES UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
set(PLAYER_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)

function(player_compile_options target)
  cmake_parse_arguments(ARG "SIZE;SANITIZE;FUZZ" "" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  set(links_binary OFF)
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(links_binary ON)
  endif()

  target_compile_options(${target} PRIVATE ${PLAYER_WARNINGS})
  if(WIN32)
    target_compile_definitions(${target} PRIVATE ${PLAYER_WIN32_DEFINES})
  endif()

  if(ARG_SIZE AND WIN32)
    set(optimised $<NOT:$<CONFIG:Debug>>)
    target_compile_options(${target} PRIVATE $<${optimised}:-Oz -flto> -ffunction-sections -fdata-sections
                                             $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
    # The link optimises the whole program again; whatever links one of our
    # libraries (a test, a tool) must link that way too.
    set(whole_program_link $<${optimised}:-Oz -flto -flto-partition=none>)
    if(links_binary)
      target_link_options(${target} PRIVATE -Wl,--gc-sections ${whole_program_link})
    elseif(type STREQUAL "STATIC_LIBRARY")
      target_link_options(${target} INTERFACE ${whole_program_link})
    endif()
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE $<${optimised}:-s>)
    endif()
  endif()

  if(ARG_FUZZ)
    target_compile_options(${target} PRIVATE -O1 -g ${PLAYER_SANITIZERS} -fsanitize=fuzzer-no-link)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    endif()
  elseif(ARG_SANITIZE AND PLAYER_SANITIZE AND NOT WIN32)
    target_compile_options(${target} PRIVATE ${PLAYER_SANITIZERS})
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()

  set_property(TARGET ${target} PROPERTY PLAYER_COMPILE_OPTIONS_APPLIED ON)
endfunction()

# Fails the configure step if a target of ours that compiles code did not
# call player_compile_options. Folders of other projects (GoogleTest built
# from source) are left alone.
function(player_check_compile_options)
  set(unchecked)
  set(dirs "${PROJECT_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdir}" NORMALIZE ours)
      if(ours)
        list(APPEND dirs "${subdir}")
      endif()
    endforeach()
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        get_target_property(applied ${target} PLAYER_COMPILE_OPTIONS_APPLIED)
        if(NOT applied)
          list(APPEND unchecked ${target})
        endif()
      endif()
    endforeach()
  endwhile()
  if(unchecked)
    message(FATAL_ERROR "targets without player_compile_options(): ${unchecked}")
  endif()
endfunction()
