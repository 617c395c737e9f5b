#pragma once
// Registry values the program keeps: written only when absent or different,
// so that a start normally only reads them.
#include <windows.h>

namespace player {

// A REG_SZ value; a held value too long to compare counts as different.
void keepText(HKEY key, const wchar_t* name, const wchar_t* text);

// A REG_DWORD value.
void keepNumber(HKEY key, const wchar_t* name, DWORD number);

// True when `name` holds a value of any type.
bool hasValue(HKEY key, const wchar_t* name);

}  // namespace player
