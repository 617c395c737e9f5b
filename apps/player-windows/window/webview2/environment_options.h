#pragma once
// The program's own environment options object, handed to the runtime with
// the create call. It carries the browser switches that the loader also puts
// into WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: Microsoft's loader promises the
// variable, and it is not certain that the runtime DLL reads it itself.
#include <optional>
#include <string>

#include "window/webview2/com_ref.h"
#include "window/webview2/webview2_abi.h"

namespace webview2 {

// The version our interface declarations were written against; the runtime
// reads it to keep older behaviour where it differs.
inline constexpr const wchar_t* kTargetCompatibleBrowserVersion = L"86.0.622.22";

// A new options object with one reference. Unset texts read as null.
ComRef<ICoreWebView2EnvironmentOptions> createEnvironmentOptions(
    std::optional<std::wstring> additionalBrowserArguments);

}  // namespace webview2
