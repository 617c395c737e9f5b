#pragma once
// A folder deleted with everything in it, on the real file system, never
// following a link or junction out of it (install/portable/tree_removal).
#include <string>
#include <vector>

namespace player {

// Removes `folder` but for the paths in `keep`, trying again for a while
// (about 10 s) while something stays: the browser's processes may hold their
// files for some seconds after the player ended. Gives what stayed.
std::vector<std::string> removeFolderPatiently(const std::string& folder,
                                               const std::vector<std::string>& keep);

}  // namespace player
