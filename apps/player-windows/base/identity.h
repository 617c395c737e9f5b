#pragma once
// Who the program is and where it keeps its files. Every value is formed
// afresh at the moment of use from the build settings and the environment.
#include <string>

#include "base/portable/error.h"

namespace player {

// The player window's class, the same for both editions: tools (and the
// uninstall) find the window by it.
inline constexpr wchar_t kPlayerWindowClass[] = L"RadioKAMBRUL.PlayerWindow";

std::string editionName();   // from the player address
std::string installDir();    // LOCALAPPDATA (read now) joined with the edition
std::string installedExe();  // installDir() joined with <edition>.exe

// Gives this process the edition's application id (appUserModelId). The
// shell takes a process's id when it first shows a window, and the browser
// when its environment is created: call before either, at every start.
void setProcessAppUserModelId();

// The path of the process's own image as the system reports it (any length,
// not cleaned, links not resolved).
Result<std::string> runningExePath();

}  // namespace player
