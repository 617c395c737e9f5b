#pragma once
// The player's browser, seen from outside: the WebView2 Runtime's processes
// the player started (all of one executable, told apart by the "--type="
// switch of their command line: none for the browser process itself,
// "renderer" for a page's), and ending them as a crash would.
#include <windows.h>

#include <string>
#include <vector>

#include "base/portable/error.h"
#include "process_watch.h"
#include "smoke/portable/browser_process_kind.h"

namespace smoke {

// The runtime's browser executable.
inline constexpr char kBrowserExecutable[] = "msedgewebview2.exe";

// The ids of the player's running browser processes of that kind.
std::vector<DWORD> browserProcesses(ProcessWatch& watch, BrowserProcessKind kind);

// Every running process of the player's browser, whatever its kind.
std::vector<DWORD> allBrowserProcesses(ProcessWatch& watch);

// A process's command line, or nothing when it cannot be read.
std::string commandLineOf(DWORD id);

// Ends the process with `exitCode`, as the system ends a crashed one, and
// waits until it has gone.
player::MaybeError endProcess(DWORD id, UINT exitCode);

}  // namespace smoke
