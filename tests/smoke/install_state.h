#pragma once
// The test edition's footprint on the computer, as the self-install leaves
// it: the installed file, the log-on start value and the two shortcuts; and
// its removal, so that each run starts as a listener's first start does.
#include <optional>
#include <string>
#include <vector>

#include "base/portable/error.h"

namespace smoke {

// Whether two files hold the same bytes.
player::Result<bool> sameContents(const std::string& first, const std::string& second);

// The current user's log-on start value of this edition, when there is one.
std::optional<std::string> runValue();

// Desktop and Start-menu Programs shortcut paths for this edition's name.
std::vector<std::string> shortcutPaths();

// The program a shortcut file points at (COM must be initialised).
player::Result<std::string> shortcutTarget(const std::string& linkPath);

// Removes the installed folder (user data included), the shortcuts and the
// log-on start value. Gives what could not be removed, if anything.
std::vector<std::string> removeInstallation();

}  // namespace smoke
