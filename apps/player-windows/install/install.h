#pragma once
// Self-install: started from anywhere but the installed executable, the
// program copies itself there, makes its shortcuts and hands over to the copy.
#include <string>
#include <vector>

#include "base/portable/error.h"

namespace player {

// Yes when the installed copy has been started with "--instalou" and this
// process must end; no when the start goes on here (this is the installed
// executable, or a step failed). Nothing is shown either way.
bool selfInstall();

// Creates `folder` and every missing parent. An existing folder is fine; a
// file in its place, or in a parent's place, is an error.
MaybeError createFolders(const std::string& folder);

// Copies the source file's bytes (nothing else: no times, attributes or
// streams) to `target` through `target`.tmp, then renames that over
// `target`. A failed rename (the target is a running program) leaves the
// complete temporary behind and the target as it was.
MaybeError copyFile(const std::string& source, const std::string& target);

// How long the install waits for PowerShell to save the shortcuts. Its first
// start on a slow PC takes seconds; one that has not ended in a minute is
// stuck, and the listener is waiting for the player meanwhile.
inline constexpr unsigned long kPowerShellLimitMs = 60'000;

// Saves the Desktop and Start-menu shortcuts to the installed executable
// through PowerShell, waiting for it at most kPowerShellLimitMs, then sets
// the edition's application id on both. A PowerShell that cannot be started
// or does not end in time is ended and leaves the shortcuts owed, said to a
// debugger: a later start makes them (makeOwedShortcuts). A failing
// PowerShell just means no shortcuts.
void shortcuts();

// The two shortcuts' paths: <Desktop>\<displayName>.lnk and the same in the
// Start menu's Programs folder (a folder the shell cannot give is left out).
std::vector<std::string> shortcutPaths();

// When an earlier install left the shortcuts owed, makes them on a thread of
// their own, so the start never waits for PowerShell.
void makeOwedShortcuts();

}  // namespace player
