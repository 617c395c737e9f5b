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

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The program name: between quotes when it starts with one, else up to the
// first blank. Backslashes and quotes inside it have no meaning of their own.
std::string_view programName(std::string_view line, size_t& position) {
  if (!line.empty() && line.front() == '"') {
    const size_t close = line.find('"', 1);
    const size_t end = close == std::string_view::npos ? line.size() : close;
    position = close == std::string_view::npos ? end : end + 1;
    return line.substr(1, end - 1);
  }
  size_t end = 0;
  while (end < line.size() && !isBlank(line[end])) ++end;
  position = end;
  return line.substr(0, end);
}

// One argument from `position` on, which is past any blanks before it.
std::string nextArgument(std::string_view line, size_t& position) {
  std::string argument;
  bool quoted = false;
  while (position < line.size() && (quoted || !isBlank(line[position]))) {
    const char c = line[position];
    if (c == '\\') {
      size_t backslashes = 0;
      while (position < line.size() && line[position] == '\\') ++backslashes, ++position;
      if (position < line.size() && line[position] == '"') {
        // Before a quote, backslashes escape each other and an odd one out
        // escapes the quote.
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) argument += '"', ++position;
      } else {
        argument.append(backslashes, '\\');
      }
    } else if (c == '"') {
      ++position;
      if (quoted && position < line.size() && line[position] == '"') {
        // A doubled quote inside quotes stands for one quote, and ends the
        // quoted part.
        argument += '"';
        ++position;
        quoted = false;
      } else {
        quoted = !quoted;
      }
    } else {
      argument += c;
      ++position;
    }
  }
  return argument;
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
  size_t position = 0;
  std::vector<std::string> arguments{std::string(programName(line, position))};
  for (;;) {
    while (position < line.size() && isBlank(line[position])) ++position;
    if (position == line.size()) return arguments;
    arguments.push_back(nextArgument(line, position));
  }
}

}  // namespace player
