#pragma once
// The window's caption follows the user's app theme: dark in the dark
// mode, the system's light one otherwise (portable/title_bar.h).
#include <windows.h>

namespace player {

// Reads the theme and asks DWM for the matching caption; on Windows builds
// without the attribute, or without DWM, nothing changes.
void followSystemTheme(HWND window);

// True for a WM_SETTINGCHANGE whose text announces a new colour theme.
bool announcesThemeChange(LPARAM settingChangeText);

}  // namespace player
