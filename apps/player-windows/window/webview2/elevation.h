#pragma once
// What an elevated start changes for the runtime search: whether the process
// token is elevated, and the removal of the runtime's environment variables,
// which the runtime reads itself and passes on to its browser processes.
namespace webview2 {

// Whether this process runs with an elevated token (an administrator's
// rights, as after "Run as administrator"). True when the token cannot be read.
bool processIsElevated();

// Removes every variable that isRuntimeEnvironmentVariable names from this
// process's environment.
void removeRuntimeEnvironmentVariables();

}  // namespace webview2
