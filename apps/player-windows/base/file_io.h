#pragma once
// Writing a whole buffer to a file: WriteFile may write less than asked.
#include <windows.h>

#include <cstddef>

#include "base/portable/error.h"

namespace player {

// Writes every byte, in pieces of at most 1 MiB; a write that makes no
// progress is an error, never a loop.
MaybeError writeAll(HANDLE file, const void* data, std::size_t size);

}  // namespace player
