#pragma once
// Whether two path texts name the same file without asking the disk.
#include <string_view>

namespace player {

// Both paths cleaned lexically (cleanPath) and compared by Unicode simple
// case folding. Short names, links and mapped drives are not seen through.
bool sameLexicalPath(std::string_view a, std::string_view b);

}  // namespace player
