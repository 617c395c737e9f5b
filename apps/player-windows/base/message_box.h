#pragma once
// The program's message boxes.
#include <string_view>

namespace player {

// A modal message box with no owner and the caption displayName(); gives the
// button pressed, or 0 when the box cannot be shown.
int msgBox(std::string_view text, unsigned style);

}  // namespace player
