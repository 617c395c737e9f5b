# One Wine prefix per test run, shared by every test that runs Windows code.
# Tests ask for it with FIXTURES_REQUIRED wine and get its environment.
set(PLAYER_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
set(PLAYER_WINE_ENV
    "WINEPREFIX=${PLAYER_WINEPREFIX}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml="
    "PLAYER_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "PLAYER_BUILD_DIR=${PROJECT_BINARY_DIR}")

add_test(NAME wine_prefix_create
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh create ${PLAYER_WINEPREFIX})
set_tests_properties(wine_prefix_create PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wine_prefix_stop
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh stop ${PLAYER_WINEPREFIX})
set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine)

# player_wine_test(<name> COMMAND <args...> [TIMEOUT <s>])
function(player_wine_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${PLAYER_WINE_ENV}"
                                          TIMEOUT ${ARG_TIMEOUT})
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
