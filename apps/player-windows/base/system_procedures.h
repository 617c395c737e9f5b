#pragma once
// The four procedures the program binds by name at first use. user32.dll is
// loaded from the system directory only; kernel32.dll is always the system's.
// Each call falls back to a harmless result when a procedure is missing.
#include <windows.h>

#include <cstdint>

namespace player::system {

int messageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style);  // 0 if missing
BOOL showWindow(HWND window, int command);
void setThreadExecutionState(DWORD flags);
uint64_t tickCount64();  // milliseconds since the system started; 0 if missing

}  // namespace player::system
