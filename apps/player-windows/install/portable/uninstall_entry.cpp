#include "install/portable/uninstall_entry.h"

#include <algorithm>

#include "base/portable/launch_flags.h"

namespace player {

std::string uninstallCommand(std::string_view exePath, bool quiet) {
  // A Windows path holds no double quote, so the quotes need no escaping.
  std::string command = "\"" + std::string(exePath) + "\" " + kFlagUninstall;
  if (quiet) command += std::string(" ") + kFlagQuiet;
  return command;
}

std::vector<EntryText> entryTexts(const InstalledCopy& copy) {
  return {
      {"DisplayName", copy.displayName},
      {"DisplayIcon", copy.exePath + ",0"},  // the program's first icon
      {"DisplayVersion", copy.version},
      {"Publisher", copy.displayName},
      {"InstallLocation", copy.installDir},
      {"UninstallString", uninstallCommand(copy.exePath, false)},
      {"QuietUninstallString", uninstallCommand(copy.exePath, true)},
  };
}

std::vector<EntryNumber> entryNumbers(const InstalledCopy& copy) {
  const std::uint64_t kib = std::min<std::uint64_t>((copy.bytes + 1023) / 1024, 0xFFFFFFFFu);
  return {
      {"EstimatedSize", static_cast<std::uint32_t>(kib)},
      {"NoModify", 1},
      {"NoRepair", 1},
  };
}

std::string installDateText(unsigned year, unsigned month, unsigned day) {
  // By hand: the printf family would bring its whole formatter in.
  std::string text(8, '0');
  const unsigned digits[] = {year / 1000 % 10, year / 100 % 10, year / 10 % 10, year % 10,
                             month / 10 % 10,  month % 10,      day / 10 % 10,  day % 10};
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('0' + digits[i]);
  return text;
}

}  // namespace player
