#pragma once
// Errors from the system carry the system's own message text.
#include <cstdint>

#include "base/portable/error.h"

namespace player {

// The message text for a Win32 error code, without the trailing line break.
Error systemError(uint32_t code);
// systemError(GetLastError()); call it on the line after the failing call.
Error lastSystemError();

}  // namespace player
