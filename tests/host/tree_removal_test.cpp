#include "install/portable/tree_removal.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace player {
namespace {

// A file system of full paths. A link's path stands for its target's, as
// the system follows it: listing a link, or anything under it, reaches the
// target's contents, and removing under it removes the target's files.
class FakeTree final : public FileTree {
 public:
  void folder(const std::string& path) { nodes_[path] = {true, ""}; }
  void file(const std::string& path) { nodes_[path] = {false, ""}; }
  void link(const std::string& path, const std::string& target) {
    nodes_[path] = {nodes_[target].folder, target};
  }
  void hold(const std::string& path) { held_.insert(path); }
  bool exists(const std::string& path) const { return nodes_.count(path) != 0; }

  Result<TreeEntry> inspect(const std::string& path) override {
    auto found = nodes_.find(path);
    if (found == nodes_.end()) return Error{"not found"};
    return TreeEntry{"", found->second.folder, !found->second.target.empty()};
  }

  Result<std::vector<TreeEntry>> list(const std::string& path) override {
    const std::string real = resolve(path);
    std::vector<TreeEntry> entries;
    for (const auto& [name, node] : nodes_) {
      if (name.size() <= real.size() + 1 || name.compare(0, real.size() + 1, real + "\\") != 0) continue;
      const std::string rest = name.substr(real.size() + 1);
      if (rest.find('\\') == std::string::npos) entries.push_back({rest, node.folder, !node.target.empty()});
    }
    return entries;
  }

  MaybeError removeFile(const std::string& path) override { return remove(path, false); }
  MaybeError removeFolder(const std::string& path) override { return remove(path, true); }

 private:
  struct Node {
    bool folder;
    std::string target;  // a link's
  };

  // The path with every link along it replaced by its target.
  std::string resolve(std::string path) const {
    for (size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
      const std::string prefix = path.substr(0, end);
      auto found = nodes_.find(prefix);
      if (found != nodes_.end() && !found->second.target.empty()) {
        path = found->second.target + path.substr(prefix.size());
        end = found->second.target.size();
      }
      if (end == std::string::npos || end >= path.size()) return path;
    }
  }

  MaybeError remove(const std::string& path, bool folder) {
    auto own = nodes_.find(path);
    // A link itself is removed as itself; anything else through the links.
    const std::string real = own != nodes_.end() && !own->second.target.empty() ? path : resolve(path);
    auto found = nodes_.find(real);
    if (found == nodes_.end() || found->second.folder != folder) return Error{"wrong kind"};
    if (held_.count(real)) return Error{"in use"};
    if (folder && found->second.target.empty() && !list(real).value().empty()) return Error{"not empty"};
    nodes_.erase(found);
    return std::nullopt;
  }

  std::map<std::string, Node> nodes_;
  std::set<std::string> held_;
};

// The install folder as a browser leaves it, with a link and a junction out
// of it into the listener's own files.
FakeTree installFolder() {
  FakeTree tree;
  tree.folder(R"(C:\Users\ana\Documents)");
  tree.file(R"(C:\Users\ana\Documents\carta.txt)");
  tree.folder(R"(C:\Users\ana\Documents\fotos)");
  tree.file(R"(C:\Users\ana\Documents\fotos\praia.jpg)");
  tree.folder(R"(C:\R)");
  tree.file(R"(C:\R\RadioKAMBRUL.exe)");
  tree.file(R"(C:\R\RadioKAMBRUL.png)");
  tree.folder(R"(C:\R\dados)");
  tree.folder(R"(C:\R\dados\EBWebView)");
  tree.file(R"(C:\R\dados\EBWebView\Local State)");
  tree.link(R"(C:\R\dados\documentos)", R"(C:\Users\ana\Documents)");
  tree.link(R"(C:\R\dados\carta.lnk)", R"(C:\Users\ana\Documents\carta.txt)");
  return tree;
}

TEST(TreeRemoval, RemovesEverythingAndNeverLeavesThroughALink) {
  FakeTree tree = installFolder();
  EXPECT_EQ(removeTree(tree, R"(C:\R)"), std::vector<std::string>{});
  EXPECT_FALSE(tree.exists(R"(C:\R)"));
  EXPECT_FALSE(tree.exists(R"(C:\R\dados\documentos)")) << "the link itself goes";
  for (const char* outside :
       {R"(C:\Users\ana\Documents\carta.txt)", R"(C:\Users\ana\Documents\fotos\praia.jpg)"})
    EXPECT_TRUE(tree.exists(outside)) << outside << ": deleted through a link";
}

TEST(TreeRemoval, ARootThatIsALinkGoesAsItself) {
  FakeTree tree = installFolder();
  tree.link(R"(C:\Outro)", R"(C:\Users\ana\Documents)");
  EXPECT_EQ(removeTree(tree, R"(C:\Outro)"), std::vector<std::string>{});
  EXPECT_FALSE(tree.exists(R"(C:\Outro)"));
  EXPECT_TRUE(tree.exists(R"(C:\Users\ana\Documents\fotos\praia.jpg)"));
}

TEST(TreeRemoval, WhatStaysIsNamedOnceAndTheRestGoes) {
  FakeTree tree = installFolder();
  tree.hold(R"(C:\R\dados\EBWebView\Local State)");
  EXPECT_EQ(removeTree(tree, R"(C:\R)"), std::vector<std::string>{R"(C:\R\dados\EBWebView\Local State)"})
      << "its folders stay without lines of their own";
  EXPECT_FALSE(tree.exists(R"(C:\R\RadioKAMBRUL.exe)"));
  EXPECT_TRUE(tree.exists(R"(C:\R\dados\EBWebView)"));
}

TEST(TreeRemoval, KeptPathsStayUnnamedAndAMissingRootIsNoFailure) {
  FakeTree tree = installFolder();
  EXPECT_EQ(removeTree(tree, R"(C:\R)", {R"(C:\R\RadioKAMBRUL.exe)"}), std::vector<std::string>{});
  EXPECT_TRUE(tree.exists(R"(C:\R\RadioKAMBRUL.exe)"));
  EXPECT_FALSE(tree.exists(R"(C:\R\dados)"));
  EXPECT_EQ(removeTree(tree, R"(C:\R)"), std::vector<std::string>{});
  EXPECT_FALSE(tree.exists(R"(C:\R)"));
  EXPECT_EQ(removeTree(tree, R"(C:\R)"), std::vector<std::string>{});
}

}  // namespace
}  // namespace player
