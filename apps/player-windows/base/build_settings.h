#pragma once
// The three settings fixed when the program is built (UTF-8). Each executable
// links the definitions generated for its own build (see PlayerBuildSettings.cmake).
#include <string_view>

namespace player::settings {

std::string_view displayName();  // captions, window title, shortcut names
std::string_view playerURL();    // the page the window opens; decides the edition
std::string_view appVersion();   // version text given to the page

}  // namespace player::settings
