#pragma once
// The few ways the program ends its own process, named. Everywhere else a
// function returns to its caller.
#include <windows.h>

namespace player {

enum class ExitCode : UINT {
  ordinary = 0,         // window closed, hand-over, restart, guard refused
  browserFailed = 1,    // the browser control failed after it was accepted, or no window
  incomplete = 2,       // an uninstall that left something: the player still open, a file held
  internalFailure = 3,  // the C++ runtime's terminate (an exception escaped), as after abort
};

[[noreturn]] inline void endProcess(ExitCode code) { ExitProcess(static_cast<UINT>(code)); }

}  // namespace player
