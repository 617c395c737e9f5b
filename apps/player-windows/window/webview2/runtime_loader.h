#pragma once
// The built-in loader: finds the installed WebView2 runtime (registry,
// channels, overrides, the DLL on disk), loads its client DLL from that full
// path and asks it for a browser environment. No loader file is needed beside
// the program.
#include <functional>
#include <string>

#include "base/portable/error.h"
#include "window/portable/runtime_search.h"
#include "window/webview2/webview2_abi.h"

namespace webview2 {

// Called once, later, on this thread while it pumps messages. The environment
// pointer is borrowed for the call.
using EnvironmentCompleted = std::function<void(HRESULT result, ICoreWebView2Environment* environment)>;

// Starts creating the environment on `userDataFolder`, its browser started
// with the command-line switches `browserArguments` (none when empty). The
// switches go into the options object handed to the runtime and into
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, which every process started later
// inherits. Gives an error when no usable runtime is installed (no
// registration, no DLL, no export) or when the runtime refuses the request at
// once; then `completed` is never called.
player::MaybeError createEnvironment(const std::string& userDataFolder, const std::string& browserArguments,
                                     EnvironmentCompleted completed);

// The runtime createEnvironment would load now, found the same way; for
// checks from outside the program (which runtime a test computer offers).
player::Result<player::RuntimeChoice> findInstalledRuntime();

}  // namespace webview2
