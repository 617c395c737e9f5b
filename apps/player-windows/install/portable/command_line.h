#pragma once
// Windows argument quoting: the text that CommandLineToArgvW splits back into
// the same argument list.
#include <string>
#include <string_view>
#include <vector>

namespace player {

// One argument, quoted only when it must be.
std::string quoteArgument(std::string_view argument);

// The program name as written, then each argument, joined by single blanks.
std::string buildCommandLine(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace player
