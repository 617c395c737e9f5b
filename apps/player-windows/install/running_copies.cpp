/*
 * Walks the top-level windows and posts WM_CLOSE to those whose class name and process path both
 * match. One Search on the caller's stack travels through EnumWindows as the LPARAM and gathers
 * the count.
 */
#include "install/running_copies.h"

#include <windows.h>

#include "base/handles.h"
#include "base/identity.h"
#include "base/portable/path_compare.h"
#include "base/wide_text.h"

namespace player {
namespace {

struct Search {
  const std::string& exePath;
  int asked = 0;
};

// The path of the program a window's process runs; empty when the process
// cannot be asked (another user's, a higher integrity level's).
std::string processImageOf(HWND window) {
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  std::wstring image(32768, L'\0');
  // Goes in as the buffer's capacity and comes back as the path's length without the NUL.
  DWORD size = static_cast<DWORD>(image.size());
  if (!process || !QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) return {};
  return toUtf8(std::wstring_view(image.data(), size));
}

BOOL CALLBACK askIfPlayer(HWND window, LPARAM context) {
  Search& search = *reinterpret_cast<Search*>(context);
  wchar_t className[64];
  // The class name is compared first, so a process is opened only for windows of the player's
  // class.
  if (GetClassNameW(window, className, 64) == 0 || std::wstring_view(className) != kPlayerWindowClass)
    return TRUE;
  if (!sameLexicalPath(processImageOf(window), search.exePath)) return TRUE;
  // Posted, not sent: the count tells of requests queued, not of windows already closed.
  if (PostMessageW(window, WM_CLOSE, 0, 0)) ++search.asked;
  return TRUE;
}

}  // namespace

int askPlayersToClose(const std::string& exePath) {
  Search search{exePath};
  EnumWindows(askIfPlayer, reinterpret_cast<LPARAM>(&search));
  return search.asked;
}

}  // namespace player
