#pragma once
// The PowerShell script that makes the Desktop and Start-menu shortcuts, and
// the command that runs it.
#include <string>
#include <string_view>
#include <vector>

namespace player {

// A PowerShell single-quoted string literal: the value between apostrophes,
// every single-quote character doubled. PowerShell takes the apostrophe and
// the typographic quotes U+2018 to U+201B alike as single quotes, so any of
// them left alone would end the literal. Nothing else is changed.
std::string powerShellLiteral(std::string_view value);

// One statement a line: creates WScript.Shell and, for the Desktop and then
// the Start-menu Programs folder, saves the shortcut `linkName` there with
// the given target path and working folder.
std::string shortcutScript(std::string_view linkName, std::string_view targetPath,
                           std::string_view workingFolder);

// The arguments for "powershell", in order, ending with the script.
std::vector<std::string> powerShellArguments(const std::string& script);

}  // namespace player
