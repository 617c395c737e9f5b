#pragma once
// Errors from the system carry the system's own message text.
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/portable/error.h"

namespace player {

// The system's text for a code, without the trailing line break; with a
// module, that module's message table is searched first (WinHTTP keeps its
// texts in winhttp.dll). Empty when there is none.
std::string systemMessageText(uint32_t code, HMODULE module = nullptr);

// The message text for a Win32 error code, without the trailing line break.
Error systemError(uint32_t code);
// systemError(GetLastError()); call it on the line after the failing call.
Error lastSystemError();

}  // namespace player
