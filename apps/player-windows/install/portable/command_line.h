#pragma once
// Windows argument quoting: the text that CommandLineToArgvW splits back into
// the same argument list, and that splitting itself.
#include <string>
#include <string_view>
#include <vector>

namespace player {

// One argument, quoted only when it must be.
std::string quoteArgument(std::string_view argument);

// The program name as written, then each argument, joined by single blanks.
std::string buildCommandLine(std::string_view program, const std::vector<std::string>& arguments);

// The arguments of a command line as CommandLineToArgvW gives them: the
// program name first (taken as written, up to the first blank or between
// quotes), then each argument by the backslash and quote rules. Done here so
// that the program need not load shell32 at start for it. An empty line
// gives one empty program name.
std::vector<std::string> splitCommandLine(std::string_view line);

}  // namespace player
