#pragma once
// A name and icon for the edition's application id (base/identity.h) in the
// user's registry, for the shell's use where no shortcut carries the id
// (the shortcuts were deleted, or never made).
#include "base/portable/error.h"

namespace player {

// Writes the edition's icon file (<edition>.png) into the install folder and
// the id's DisplayName and IconUri under
// HKCU\Software\Classes\AppUserModelId\<id>, each only when absent or
// different. An installed copy that updated itself never runs the install
// again, so this runs at every start. Best effort: without an install folder
// there is no icon file and no IconUri.
void registerAppIdentity();

// Deletes the id's key (the icon file goes with the install folder).
MaybeError removeAppIdentity();

}  // namespace player
