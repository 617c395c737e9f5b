#pragma once
// The log-on start value under the current user's Run key.
#include <string>
#include <string_view>

namespace player {

// Under HKEY_CURRENT_USER.
inline constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value's data: the executable's path in double quotes (so that a path
// with blanks stays one program path), then " --auto". A Windows path holds
// no double quote, so none is escaped.
std::string autoStartCommand(std::string_view exePath);

}  // namespace player
