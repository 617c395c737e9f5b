#pragma once
// The restart of the program: the running executable started again.
#include "base/portable/error.h"

namespace player {

// Starts the running executable again with "--reiniciar" and ends this
// process at once with exit code 0. Returns only on failure.
MaybeError restart();

}  // namespace player
