#pragma once
// The edition's entry in Settings > Apps: HKCU\...\Uninstall\<edition>, with
// the command that removes the installed copy (app/uninstall).
#include "base/portable/error.h"

namespace player {

// On a start of the installed copy (any other copy writes nothing): keeps
// the entry's values up to date, each written only when absent or different,
// and InstallDate (the first install's date) only when absent.
void registerUninstallEntry();

bool hasUninstallEntry();

// Deletes the entry with everything in it; an absent entry is no failure.
MaybeError removeUninstallEntry();

}  // namespace player
