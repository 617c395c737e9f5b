#pragma once
// The edition's application id (base/identity.h) on the shortcuts: a start
// from one, and the taskbar button pinned from one, then belong to the
// running player, and the shell takes the id's name and icon from the
// Start-menu link.
#include <string>

#include "base/portable/error.h"

namespace player {

// Sets the shortcut file's System.AppUserModel.ID to the edition's id.
// Needs COM on the calling thread.
MaybeError setShortcutAppId(const std::wstring& linkPath);

}  // namespace player
