#pragma once
// Self-install: started from anywhere but the installed executable, the
// program copies itself there, makes its shortcuts and hands over to the copy.
#include <string>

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

// Saves the Desktop and Start-menu shortcuts to the installed executable
// through PowerShell, waiting for it. No outcome: missing or failing
// PowerShell just means no shortcuts.
void shortcuts();

}  // namespace player
