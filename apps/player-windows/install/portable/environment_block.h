#pragma once
// A process environment block: "NAME=value" entries, each ended by a NUL,
// and one more NUL after the last. Entries whose name begins with '=' (the
// per-drive current folders, "=C:=C:\x") keep that first '=' in their name.
#include <string>
#include <string_view>

namespace player {

// `block` as given, less every entry named `name` (compared without regard
// to ASCII case, as Windows compares variable names). `block` is read up to
// its empty entry; the result is always a complete block, "\0\0" when no
// entry is left.
std::wstring environmentBlockWithout(std::wstring_view block, std::wstring_view name);

}  // namespace player
