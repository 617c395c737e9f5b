#include "install/portable/command_line.h"

namespace player {

std::string quoteArgument(std::string_view argument) {
  if (argument.empty()) return "\"\"";
  if (argument.find_first_of(" \t\"\\") == std::string_view::npos) return std::string(argument);

  const bool enclose = argument.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  if (enclose) out += '"';
  size_t pendingBackslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++pendingBackslashes;
    } else if (c == '"') {
      // Backslashes right before a quote escape each other: double them, then
      // escape the quote itself.
      out.append(pendingBackslashes, '\\');
      out += '\\';
      pendingBackslashes = 0;
    } else {
      pendingBackslashes = 0;
    }
    out += c;
  }
  if (enclose) {
    // Trailing backslashes would escape the closing quote: double them.
    out.append(pendingBackslashes, '\\');
    out += '"';
  }
  return out;
}

std::string buildCommandLine(std::string_view program, const std::vector<std::string>& arguments) {
  std::string line = quoteArgument(program);
  for (const std::string& argument : arguments) {
    line += ' ';
    line += quoteArgument(argument);
  }
  return line;
}

}  // namespace player
