/*
 * Searches a browser's command line as plain text, without splitting it into arguments, and
 * compares folder paths. hasSwitch and userDataDir go through the occurrences of a switch until
 * one stands at a word boundary; missingSwitches asks hasSwitch about each expected option and
 * keeps the order of the list.
 */
#include "smoke/portable/browser_command_line.h"

namespace smoke {
namespace {

char folded(char c) {
  if (c == '/') return '\\';
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// An equals sign is no end, so a switch with a value is found only when the option includes that
// value.
bool endsSwitch(std::string_view line, std::size_t at) {
  return at == line.size() || line[at] == ' ' || line[at] == '\t' || line[at] == '"';
}

}  // namespace

bool hasSwitch(std::string_view commandLine, std::string_view option) {
  for (std::size_t at = commandLine.find(option); at != std::string_view::npos;
       at = commandLine.find(option, at + 1)) {
    // A rejected hit does not end the search: for "--mute" in "--mute-audio --mute", the hit at 0
    // is followed by a hyphen, and the one at 13 ends the line and counts.
    const bool starts = at == 0 || commandLine[at - 1] == ' ' || commandLine[at - 1] == '\t';
    if (starts && endsSwitch(commandLine, at + option.size())) return true;
  }
  return false;
}

std::optional<std::string> userDataDir(std::string_view commandLine) {
  constexpr std::string_view kSwitch = "--user-data-dir=";
  for (std::size_t at = commandLine.find(kSwitch); at != std::string_view::npos;
       at = commandLine.find(kSwitch, at + 1)) {
    if (at != 0 && commandLine[at - 1] != ' ' && commandLine[at - 1] != '\t' && commandLine[at - 1] != '"')
      continue;
    std::string_view value = commandLine.substr(at + kSwitch.size());
    if (!value.empty() && value.front() == '"') {
      value.remove_prefix(1);
      // Without a closing quote, find returns npos and the value runs to the end of the line.
      return std::string(value.substr(0, value.find('"')));
    }
    return std::string(value.substr(0, value.find_first_of(" \t")));
  }
  return std::nullopt;
}

bool isInside(std::string_view path, std::string_view folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  // The size test keeps the index below in range, and means that a folder is not inside itself.
  if (folder.empty() || path.size() <= folder.size()) return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (folded(path[i]) != folded(folder[i])) return false;
  }
  // A common beginning is not enough: "C:\data2" starts with "C:\data", but its character at 7 is
  // "2", not a separator.
  return folded(path[folder.size()]) == '\\';
}

std::vector<std::string> missingSwitches(std::string_view commandLine,
                                         const std::vector<std::string>& expected) {
  std::vector<std::string> missing;
  for (const std::string& option : expected) {
    if (!hasSwitch(commandLine, option)) missing.push_back(option);
  }
  return missing;
}

}  // namespace smoke
