#pragma once
// Who the program is and where it keeps its files. Every value is formed
// afresh at the moment of use from the build settings and the environment.
#include <string>
#include <string_view>

#include "base/portable/error.h"

namespace player {

std::string editionName();   // from the player address
std::string installDir();    // LOCALAPPDATA (read now) joined with the edition
std::string installedExe();  // installDir() joined with <edition>.exe

// The path of the process's own image as the system reports it (any length,
// not cleaned, links not resolved).
Result<std::string> runningExePath();

// A modal message box with no owner and the caption displayName(); gives the
// button pressed, or 0 when the box cannot be shown.
int msgBox(std::string_view text, unsigned style);

// An environment variable's value; empty when unset.
std::string environmentVariable(std::string_view name);
bool environmentVariableExists(std::string_view name);

}  // namespace player
