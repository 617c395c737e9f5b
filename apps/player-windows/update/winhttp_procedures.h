/*
 * Gives the WinHTTP functions the client calls a constant each in player::winhttp, under the
 * function's own name. The constant's type carries the DLL, the procedure's name and its
 * signature. The signatures come by decltype from winhttp.h, which does not evaluate the function,
 * so naming it there asks nothing of the linker.
 */
#pragma once
// The WinHTTP procedures the update client calls, loaded from System32 when
// an update first runs (see base/system_library.h).
#include <windows.h>
#include <winhttp.h>

#include "base/system_library.h"

namespace player::winhttp {

// Signature is a plain function type, not a pointer, since that is what decltype of a function's
// name gives.
template <system::ProcedureName Name, class Signature>
using Procedure = system::SystemProcedure<system::SystemDll::winhttp, Name, Signature>;

// The string and the :: name must be changed together: the compiler checks calls against the
// signature, and nothing here compares it with the string.
inline constexpr Procedure<"WinHttpOpen", decltype(::WinHttpOpen)> WinHttpOpen;
inline constexpr Procedure<"WinHttpCloseHandle", decltype(::WinHttpCloseHandle)> WinHttpCloseHandle;
inline constexpr Procedure<"WinHttpSetTimeouts", decltype(::WinHttpSetTimeouts)> WinHttpSetTimeouts;
inline constexpr Procedure<"WinHttpSetOption", decltype(::WinHttpSetOption)> WinHttpSetOption;
inline constexpr Procedure<"WinHttpConnect", decltype(::WinHttpConnect)> WinHttpConnect;
inline constexpr Procedure<"WinHttpOpenRequest", decltype(::WinHttpOpenRequest)> WinHttpOpenRequest;
inline constexpr Procedure<"WinHttpSetCredentials", decltype(::WinHttpSetCredentials)> WinHttpSetCredentials;
inline constexpr Procedure<"WinHttpSetStatusCallback", decltype(::WinHttpSetStatusCallback)>
    WinHttpSetStatusCallback;
inline constexpr Procedure<"WinHttpSendRequest", decltype(::WinHttpSendRequest)> WinHttpSendRequest;
inline constexpr Procedure<"WinHttpReceiveResponse", decltype(::WinHttpReceiveResponse)>
    WinHttpReceiveResponse;
inline constexpr Procedure<"WinHttpQueryHeaders", decltype(::WinHttpQueryHeaders)> WinHttpQueryHeaders;
inline constexpr Procedure<"WinHttpQueryDataAvailable", decltype(::WinHttpQueryDataAvailable)>
    WinHttpQueryDataAvailable;
inline constexpr Procedure<"WinHttpReadData", decltype(::WinHttpReadData)> WinHttpReadData;

}  // namespace player::winhttp
