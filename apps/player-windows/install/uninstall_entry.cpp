/*
 * Gathers the facts of the installed copy, has the portable code form them into named values, and
 * keeps those under the edition's key in the user's hive. Registration first compares the running
 * path with the installed one, so a copy run from elsewhere leaves the key alone. Removal needs no
 * such check and works from any copy.
 */
#include "install/uninstall_entry.h"

#include <windows.h>

#include <string>

#include "base/build_settings.h"
#include "base/handles.h"
#include "base/identity.h"
#include "base/portable/path_compare.h"
#include "base/portable/paths.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "install/portable/uninstall_entry.h"
#include "install/registry_values.h"

namespace player {
namespace {

std::wstring entryKeyPath() { return toWide(joinPath(kUninstallKeyPath, editionName())); }

// The files of the install folder itself: the program and its icon file.
// The browser's data below it changes at every run and is left out, so the
// figure stays put and is not written again at each start.
std::uint64_t programFilesBytes(const std::string& folder) {
  WIN32_FIND_DATAW found{};
  const UniqueFind search(FindFirstFileExW(toWide(joinPath(folder, "*")).c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0));
  // A folder that cannot be listed counts as 0 bytes, and the entry is still written.
  if (!search) return 0;
  std::uint64_t bytes = 0;
  do {
    // The size comes in two 32-bit halves: a 5 GiB file has high 1 and low 1073741824, which join
    // to 5368709120.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      bytes += (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
  } while (FindNextFileW(search.get(), &found));
  return bytes;
}

// The local date, not UTC, as the user's calendar shows it.
std::wstring today() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return toWide(installDateText(now.wYear, now.wMonth, now.wDay));
}

}  // namespace

void registerUninstallEntry() {
  const Result<std::string> running = runningExePath();
  const std::string installed = installedExe();
  if (!running || !sameLexicalPath(running.value(), installed)) return;  // only the installed copy is listed

  UniqueHKey key;
  // Opens the key when it exists and creates it otherwise; the query right serves the comparisons,
  // the set right the writes.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, entryKeyPath().c_str(), 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return;
  const InstalledCopy copy{std::string(settings::displayName()), std::string(settings::appVersion()),
                           installed, installDir(), programFilesBytes(installDir())};
  for (const EntryText& value : entryTexts(copy))
    keepText(key.get(), toWide(value.name).c_str(), toWide(value.text).c_str());
  for (const EntryNumber& value : entryNumbers(copy))
    keepNumber(key.get(), toWide(value.name).c_str(), value.number);
  // Asked first because keepText alone would replace the date on the next day's start.
  if (!hasValue(key.get(), L"InstallDate")) keepText(key.get(), L"InstallDate", today().c_str());
}

bool hasUninstallEntry() {
  UniqueHKey key;
  // Opening never creates the key, so asking leaves no trace; a key that cannot be opened also
  // counts as absent.
  return RegOpenKeyExW(HKEY_CURRENT_USER, entryKeyPath().c_str(), 0, KEY_QUERY_VALUE, key.put()) ==
         ERROR_SUCCESS;
}

MaybeError removeUninstallEntry() {
  // Deletes the edition's key itself along with its values and subkeys.
  const LSTATUS removed = RegDeleteTreeW(HKEY_CURRENT_USER, entryKeyPath().c_str());
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
    return systemError(static_cast<uint32_t>(removed));
  return std::nullopt;
}

}  // namespace player
