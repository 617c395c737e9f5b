#pragma once
// Deleting a folder with everything in it, without ever leaving it: a link
// or junction inside (or the folder itself, when it is one) is removed as
// itself and never entered, so its target stays whole. Over an abstract file
// system, so the rule is tested on the host; install/folder_removal gives it
// the real one.
#include <string>
#include <string_view>
#include <vector>

#include "base/portable/error.h"

namespace player {

struct TreeEntry {
  std::string name;
  bool folder = false;
  bool link = false;  // a reparse point: symbolic link, junction, mount point
};

class FileTree {
 public:
  virtual ~FileTree() = default;
  // What `path` is; an error when it is not there (or cannot be read).
  virtual Result<TreeEntry> inspect(const std::string& path) = 0;
  // The entries of the folder `path` (no "." or "..").
  virtual Result<std::vector<TreeEntry>> list(const std::string& path) = 0;
  // A file, or a link to a file.
  virtual MaybeError removeFile(const std::string& path) = 0;
  // An empty folder, or a link to a folder (the link only).
  virtual MaybeError removeFolder(const std::string& path) = 0;
};

// Removes `root` and everything under it, leaving out the paths in `keep`
// (compared as given, the root joined with the names by a backslash) and the
// folders that hold them. Gives the paths that could not be removed, deepest
// first, each only once: a folder that stays because something in it stayed
// is not listed again. A root that is not there is no failure.
std::vector<std::string> removeTree(FileTree& tree, const std::string& root,
                                    const std::vector<std::string>& keep = {});

}  // namespace player
