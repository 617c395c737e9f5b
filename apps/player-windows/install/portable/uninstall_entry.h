#pragma once
// The edition's entry in Settings > Apps (the user's Uninstall key): its
// values formed from the installed copy. Pure text; install/uninstall_entry
// writes them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace player {

// Under HKEY_CURRENT_USER; the entry is the subkey named after the edition.
inline constexpr std::string_view kUninstallKeyPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct EntryText {
  std::string name;
  std::string text;
};

struct EntryNumber {
  std::string name;
  std::uint32_t number;
};

// What the entry says of an installed copy.
struct InstalledCopy {
  std::string displayName;
  std::string version;
  std::string exePath;     // installedExe()
  std::string installDir;  // installDir()
  std::uint64_t bytes;     // the program's files
};

// "\"<exe>\" --desinstalar", and " --silencioso" after it when `quiet`: the
// command Settings (or `winget uninstall`) runs.
std::string uninstallCommand(std::string_view exePath, bool quiet);

// The REG_SZ values kept up to date at every start (InstallDate aside).
std::vector<EntryText> entryTexts(const InstalledCopy& copy);

// The REG_DWORD values: the size in KiB (rounded up) and no Modify or Repair.
std::vector<EntryNumber> entryNumbers(const InstalledCopy& copy);

// InstallDate: "YYYYMMDD".
std::string installDateText(unsigned year, unsigned month, unsigned day);

}  // namespace player
