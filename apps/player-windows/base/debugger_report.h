#pragma once
// Lines for a debugger (DebugView, or a debugger attached): what failed and
// where, when nothing the listener could act on is shown. Each line starts
// with "Rádio KAMBRUL: ".
#include <windows.h>

#include <string>
#include <string_view>

namespace player {

void reportToDebugger(std::string_view what) noexcept;

}  // namespace player
