# Wine prefixes for one test run, shared by the tests that run Windows code.
#
# Most of a test under Wine is waiting (for a window, a restart, a bound to
# run out), so the tests run in two lanes side by side, each with a prefix,
# a Wine server and an X display of its own: two players in one prefix would
# meet each other's single-copy guard, registry and profile, and two on one
# display each other's windows. Inside a lane, tests take the prefix one at a
# time (RESOURCE_LOCK). The test presets run two tests at once; a test that
# needs no Wine (the release command's builds) takes a free slot.
#
# Lane "a" is build/wineprefix on the display the test command started;
# lane "b" is build/wineprefix-b, each of its tests on an Xvfb display of its
# own (xvfb-run -a). A test asks for a lane with player_wine_test(... LANE b).
set(PLAYER_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
set(PLAYER_WINEPREFIX_B ${PROJECT_BINARY_DIR}/wineprefix-b)

function(player_wine_env out prefix)
  set(${out}
      "WINEPREFIX=${prefix}"
      "WINEDEBUG=-all"
      "WINEDLLOVERRIDES=mscoree,mshtml="
      "PLAYER_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      "PLAYER_BUILD_DIR=${PROJECT_BINARY_DIR}"
      PARENT_SCOPE)
endfunction()

foreach(lane a b)
  if(lane STREQUAL "a")
    set(prefix ${PLAYER_WINEPREFIX})
    set(suffix "")
  else()
    set(prefix ${PLAYER_WINEPREFIX_B})
    set(suffix "_${lane}")
  endif()
  add_test(NAME wine_prefix_create${suffix}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh create ${prefix})
  set_tests_properties(wine_prefix_create${suffix} PROPERTIES FIXTURES_SETUP wine${suffix} TIMEOUT 300
                                                             RESOURCE_LOCK wineprefix${suffix})
  add_test(NAME wine_prefix_stop${suffix}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh stop ${prefix})
  set_tests_properties(wine_prefix_stop${suffix} PROPERTIES FIXTURES_CLEANUP wine${suffix}
                                                           RESOURCE_LOCK wineprefix${suffix})
endforeach()

# player_wine_test(<name> COMMAND <args...> [TIMEOUT <s>] [LANE a|b])
function(player_wine_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;LANE" "COMMAND" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(ARG_LANE STREQUAL "b")
    player_wine_env(env ${PLAYER_WINEPREFIX_B})
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" ${ARG_COMMAND})
    set(suffix "_b")
  else()
    player_wine_env(env ${PLAYER_WINEPREFIX})
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    set(suffix "")
  endif()
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine${suffix} RESOURCE_LOCK wineprefix${suffix}
                                          ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# player_test_tool(<name> <source>): a small stand-alone Windows program the
# tests start (stand-ins, probes, the environment shim), put in tests-bin.
function(player_test_tool name source)
  add_executable(${name} ${source})
  player_compile_options(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)  # support/
  target_link_options(${name} PRIVATE -static -municode)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests-bin)
endfunction()
