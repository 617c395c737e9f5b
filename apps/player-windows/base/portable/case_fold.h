#pragma once
// Unicode simple case folding over UTF-8, for comparing paths the way a user
// expects Windows to: "C:\Users\ÁGUA" and "c:\users\água" name the same place.
#include <string>
#include <string_view>

namespace player {

// The text with every code point replaced by its simple case folding (one
// code point to one, so "ß" stays). Bytes that are not valid UTF-8 are kept
// as they are.
std::string foldCase(std::string_view utf8);

// Equal once both sides are folded.
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace player
