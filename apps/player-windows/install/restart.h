#pragma once
// The restart of the program: the running executable started again.
#include "base/portable/error.h"

namespace player {

// Starts the running executable again with "--reiniciar", which waits for
// this process to end, and "--minimizada" when `minimised`; the caller then
// ends this process (only the program's entry decides how a process ends).
MaybeError startRestartedCopy(bool minimised = false);

}  // namespace player
