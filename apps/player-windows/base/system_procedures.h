#pragma once
// The procedures of user32, kernel32 and ntdll that the program binds by name
// at first use (see base/system_library.h). A missing one gives a zero
// result: messageBox 0, tickCount64 0, and rtlGetVersion
// leaves the record as it was handed in.
#include <windows.h>

#include "base/system_library.h"

namespace player::system {

inline constexpr SystemProcedure<SystemDll::user32, "MessageBoxW", decltype(::MessageBoxW)> messageBox;
inline constexpr SystemProcedure<SystemDll::kernel32, "SetThreadExecutionState",
                                 decltype(::SetThreadExecutionState)>
    setThreadExecutionState;
// Milliseconds since the system started.
inline constexpr SystemProcedure<SystemDll::kernel32, "GetTickCount64", decltype(::GetTickCount64)>
    tickCount64;
// The true system version, where GetVersionExW answers what the manifest
// allows it to. Its record has the layout of OSVERSIONINFOEXW.
inline constexpr SystemProcedure<SystemDll::ntdll, "RtlGetVersion", LONG(OSVERSIONINFOEXW*)> rtlGetVersion;

}  // namespace player::system
