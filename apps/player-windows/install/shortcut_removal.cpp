/*
 * Reads where each known shortcut points and deletes only those that lead to the installed
 * executable. COM must be ready on the calling thread: without it every target reads as empty and
 * no shortcut is deleted.
 */
#include "install/shortcut_removal.h"

#include <windows.h>

#include <shobjidl.h>

#include "base/identity.h"
#include "base/portable/path_compare.h"
#include "base/wide_text.h"
#include "install/install.h"

namespace player {
namespace {

constexpr CLSID kShellLink{0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The target path a shortcut file holds; empty when it cannot be read.
std::string shortcutTarget(const std::wstring& linkPath) {
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  wchar_t target[MAX_PATH * 4] = L"";
  HRESULT result = CoCreateInstance(kShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link));
  if (SUCCEEDED(result)) result = link->QueryInterface(IID_PPV_ARGS(&file));
  if (SUCCEEDED(result)) result = file->Load(linkPath.c_str(), STGM_READ);
  // The raw path comes as stored, so environment variables in it are not expanded.
  if (SUCCEEDED(result)) result = link->GetPath(target, MAX_PATH * 4, nullptr, SLGP_RAWPATH);
  if (file) file->Release();
  if (link) link->Release();
  // GetPath answers S_FALSE, which SUCCEEDED would accept, when the link holds no path; hence the
  // exact comparison.
  return result == S_OK ? toUtf8(target) : std::string();
}

}  // namespace

std::vector<std::string> removeOwnShortcuts() {
  std::vector<std::string> remaining;
  const std::string installed = installedExe();
  for (const std::string& path : shortcutPaths()) {
    const std::wstring wide = toWide(path);
    // A shortcut that is already gone is not reported as remaining.
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    const std::string target = shortcutTarget(wide);
    // An unreadable link counts as someone else's: it is neither deleted nor reported.
    if (target.empty() || !sameLexicalPath(target, installed)) continue;  // not ours
    if (!DeleteFileW(wide.c_str())) remaining.push_back(path);
  }
  return remaining;
}

}  // namespace player
