#include "install/folder_removal.h"

#include <windows.h>

#include "base/handles.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "install/portable/tree_removal.h"

namespace player {
namespace {

constexpr int kAttempts = 20;
constexpr DWORD kPauseMs = 500;

TreeEntry entryOf(std::wstring_view name, DWORD attributes) {
  return {toUtf8(name), (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
}

class SystemFileTree final : public FileTree {
 public:
  Result<TreeEntry> inspect(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastSystemError();
    return entryOf(L"", attributes);
  }

  Result<std::vector<TreeEntry>> list(const std::string& path) override {
    WIN32_FIND_DATAW found{};
    const UniqueFind search(FindFirstFileExW(toWide(path + "\\*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0));
    if (!search) return lastSystemError();
    std::vector<TreeEntry> entries;
    do {
      const std::wstring_view name = found.cFileName;
      if (name != L"." && name != L"..") entries.push_back(entryOf(name, found.dwFileAttributes));
    } while (FindNextFileW(search.get(), &found));
    return entries;
  }

  MaybeError removeFile(const std::string& path) override {
    const std::wstring wide = toWide(path);
    if (DeleteFileW(wide.c_str())) return std::nullopt;
    const DWORD code = GetLastError();
    // A read-only file is refused until it is writable again.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(wide.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) &&
        DeleteFileW(wide.c_str()))
      return std::nullopt;
    return systemError(code);
  }

  // RemoveDirectoryW on a junction or a folder link removes the link alone.
  MaybeError removeFolder(const std::string& path) override {
    if (RemoveDirectoryW(toWide(path).c_str())) return std::nullopt;
    return lastSystemError();
  }
};

}  // namespace

std::vector<std::string> removeFolderPatiently(const std::string& folder,
                                               const std::vector<std::string>& keep) {
  SystemFileTree tree;
  std::vector<std::string> remaining = removeTree(tree, folder, keep);
  for (int attempt = 1; attempt < kAttempts && !remaining.empty(); ++attempt) {
    Sleep(kPauseMs);
    remaining = removeTree(tree, folder, keep);
  }
  return remaining;
}

}  // namespace player
