/*
 * Walks a tree depth first, deleting children before their folder, since removeFolder takes an
 * empty one. Failed paths gather in one Removal shared by the recursion, and each call's result
 * tells the parent whether it can go too.
 */
#include "install/portable/tree_removal.h"

#include <algorithm>

#include "base/portable/path_compare.h"

namespace player {
namespace {

struct Removal {
  FileTree& tree;
  const std::vector<std::string>& keep;
  std::vector<std::string> remaining;

  bool kept(const std::string& path) const {
    return std::any_of(keep.begin(), keep.end(),
                       [&](const std::string& kept) { return sameLexicalPath(kept, path); });
  }

  // True when `path` is gone.
  bool remove(const std::string& path, const TreeEntry& entry) {
    // A kept path is not listed as remaining, but the false holds back the folders above it.
    if (kept(path)) return false;
    // A link is settled here, before list() could lead into its target.
    if (entry.link || !entry.folder)
      return record(path, entry.folder ? tree.removeFolder(path) : tree.removeFile(path));
    Result<std::vector<TreeEntry>> entries = tree.list(path);
    if (!entries) {
      remaining.push_back(path);
      return false;
    }
    bool empty = true;
    // remove() stands left of && so that the other children are still tried after one stays.
    for (const TreeEntry& child : entries.value()) empty = remove(path + "\\" + child.name, child) && empty;
    // Something inside stayed (listed already, or kept): the folder stays
    // without a line of its own.
    if (!empty) return false;
    return record(path, tree.removeFolder(path));
  }

  bool record(const std::string& path, const MaybeError& failed) {
    if (failed) remaining.push_back(path);
    return !failed;
  }
};

}  // namespace

std::vector<std::string> removeTree(FileTree& tree, const std::string& root,
                                    const std::vector<std::string>& keep) {
  Result<TreeEntry> entry = tree.inspect(root);
  if (!entry) return {};
  Removal removal{tree, keep, {}};
  removal.remove(root, entry.value());
  return removal.remaining;
}

}  // namespace player
