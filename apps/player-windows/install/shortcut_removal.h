#pragma once
// The uninstall's side of the shortcuts.
#include <string>
#include <vector>

namespace player {

// Deletes each of the two shortcuts (Desktop, Start menu) that points at the
// installed executable; a shortcut of that name that points elsewhere (the
// other edition's, say, which shares the name) stays. Gives the paths that
// should have gone but could not be deleted.
std::vector<std::string> removeOwnShortcuts();

}  // namespace player
