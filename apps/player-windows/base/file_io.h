#pragma once
// Files: whether a path names one, and writing a whole buffer to one
// (WriteFile may write less than asked).
#include <windows.h>

#include <cstddef>
#include <string>

#include "base/portable/error.h"

namespace player {

// True when `path` names an existing file, not a folder.
bool isRegularFile(const std::string& path);

// Writes every byte, in pieces of a bounded size; a write that makes no
// progress is an error, never a loop.
MaybeError writeAll(HANDLE file, const void* data, std::size_t size);

}  // namespace player
