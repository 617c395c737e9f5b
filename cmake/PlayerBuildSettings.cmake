# Turns one set of build settings into an object library that defines them.
# Each player executable (the product, and test builds with other settings)
# links its own, so the rest of the code is compiled once.
#
#   player_settings(<name> DISPLAY_NAME <text> URL <text> VERSION <text>)
#
# creates the object library <name> and, on Windows, sets <name>_RC to the
# resource script generated for the same settings.
function(player_settings name)
  cmake_parse_arguments(ARG "" "DISPLAY_NAME;URL;VERSION" "" ${ARGN})
  set(PLAYER_SETTING_DISPLAY_NAME "${ARG_DISPLAY_NAME}")
  set(PLAYER_SETTING_URL "${ARG_URL}")
  set(PLAYER_SETTING_VERSION "${ARG_VERSION}")
  # The version resource comes from the same text the page is told: "1.0.2"
  # becomes 1, 0, 2, 0 in the fixed part and "1.0.2.0" in the strings.
  if(NOT ARG_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "PLAYER_APP_VERSION \"${ARG_VERSION}\" must be one to four numbers separated by dots")
  endif()
  string(REPLACE "." ";" version_parts "${ARG_VERSION}")
  list(LENGTH version_parts version_count)
  while(version_count LESS 4)
    list(APPEND version_parts 0)
    math(EXPR version_count "${version_count} + 1")
  endwhile()
  foreach(part ${version_parts})
    if(part GREATER 65535)
      message(FATAL_ERROR "PLAYER_APP_VERSION \"${ARG_VERSION}\": each number must be at most 65535")
    endif()
  endforeach()
  list(JOIN version_parts ", " PLAYER_VERSION_COMMAS)
  list(JOIN version_parts "." PLAYER_VERSION_DOTTED)
  # The edition goes into the version resource, where an update reads it from
  # the file: the rule of editionName (base/portable/paths.h), "://dev."
  # anywhere in the address. tests/system/test_resources.py holds the two
  # together.
  string(FIND "${ARG_URL}" "://dev." dev_at)
  if(dev_at EQUAL -1)
    set(PLAYER_EDITION "RadioKAMBRUL")
  else()
    set(PLAYER_EDITION "RadioKAMBRUL-teste")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/settings/${name}")
  configure_file("${PROJECT_SOURCE_DIR}/apps/player-windows/base/build_settings.cpp.in"
                 "${out}/build_settings.cpp" @ONLY)
  add_library(${name} OBJECT "${out}/build_settings.cpp")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/apps/player-windows")
  player_compile_options(${name})
  if(WIN32)
    # The display name goes into a resource-script string and into XML, each
    # with its own escaping, so that any name a build chooses stays intact.
    string(REPLACE "\\" "\\\\" PLAYER_SETTING_DISPLAY_NAME_RC "${ARG_DISPLAY_NAME}")
    string(REPLACE "\"" "\"\"" PLAYER_SETTING_DISPLAY_NAME_RC "${PLAYER_SETTING_DISPLAY_NAME_RC}")
    string(REPLACE "&" "&amp;" PLAYER_SETTING_DISPLAY_NAME_XML "${ARG_DISPLAY_NAME}")
    string(REPLACE "<" "&lt;" PLAYER_SETTING_DISPLAY_NAME_XML "${PLAYER_SETTING_DISPLAY_NAME_XML}")
    string(REPLACE ">" "&gt;" PLAYER_SETTING_DISPLAY_NAME_XML "${PLAYER_SETTING_DISPLAY_NAME_XML}")
    set(PLAYER_RESOURCE_DIR "${PROJECT_SOURCE_DIR}/apps/player-windows/resources")
    set(PLAYER_GENERATED_DIR "${out}")
    configure_file("${PROJECT_SOURCE_DIR}/apps/player-windows/resources/player.rc.in"
                   "${out}/player.rc" @ONLY)
    configure_file("${PROJECT_SOURCE_DIR}/apps/player-windows/resources/player.manifest.in"
                   "${out}/player.manifest" @ONLY)
    # The resource compiler reads these by name; without this a changed icon
    # or manifest would leave the old one in the executable.
    set_source_files_properties("${out}/player.rc" PROPERTIES OBJECT_DEPENDS
                                "${PLAYER_RESOURCE_DIR}/station.ico;${out}/player.manifest")
    set(${name}_RC "${out}/player.rc" PARENT_SCOPE)
  endif()
endfunction()
