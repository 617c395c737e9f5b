/*
 * Composes PowerShell text from the caller's values and wraps it in the argument list that runs
 * it. Each value enters the script through powerShellLiteral, so quotes in a name or path stay
 * data; a new value needs the same treatment. Typographic quotes are matched by their UTF-8 bytes.
 */
#include "install/portable/shortcut_script.h"

namespace player {
namespace {

// UTF-8 of the typographic single quotes U+2018..U+201B: E2 80 98..9B.
bool isTypographicSingleQuote(std::string_view text, size_t pos) {
  // The length test comes first, so a sequence cut off at the end is not read past and counts as
  // plain bytes.
  return pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xE2 &&
         static_cast<unsigned char>(text[pos + 1]) == 0x80 &&
         static_cast<unsigned char>(text[pos + 2]) >= 0x98 &&
         static_cast<unsigned char>(text[pos + 2]) <= 0x9B;
}

}  // namespace

std::string powerShellLiteral(std::string_view value) {
  std::string out = "'";
  for (size_t pos = 0; pos < value.size();) {
    if (value[pos] == '\'') {
      // The value a'b becomes 'a''b'.
      out += "''";
      pos += 1;
    } else if (isTypographicSingleQuote(value, pos)) {
      const std::string_view quote = value.substr(pos, 3);
      // All three bytes are copied twice as a unit; doubling them one by one would break the
      // UTF-8.
      out += quote;
      out += quote;
      pos += 3;
    } else {
      out += value[pos++];
    }
  }
  out += '\'';
  return out;
}

std::string shortcutScript(std::string_view linkName, std::string_view targetPath,
                           std::string_view workingFolder) {
  std::string script;
  script += "$shell = New-Object -ComObject WScript.Shell\n";
  script +=
      "foreach ($folder in @([Environment]::GetFolderPath('Desktop'), "
      "[Environment]::GetFolderPath('Programs'))) {\n";
  script += "$link = $shell.CreateShortcut((Join-Path $folder " + powerShellLiteral(linkName) + "))\n";
  script += "$link.TargetPath = " + powerShellLiteral(targetPath) + "\n";
  script += "$link.WorkingDirectory = " + powerShellLiteral(workingFolder) + "\n";
  script += "$link.Save()\n";
  script += "}";
  return script;
}

std::vector<std::string> powerShellArguments(const std::string& script) {
  return {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", script};
}

}  // namespace player
