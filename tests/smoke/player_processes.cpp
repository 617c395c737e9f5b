/*
 * Finds another program's windows from outside, reads their texts and closes them. windowsOf hands
 * a Search through EnumWindows to collect, which keeps the visible windows whose process runs the
 * wanted image; dialogText does the same with a string and appendStaticText for child windows.
 * closeAll builds on windowsOf and then works on process handles. Nothing is cached: each result
 * is a snapshot, and a window in it may be gone by the time it is used.
 */
#include "player_processes.h"

#include <thread>

#include "base/portable/path_compare.h"
#include "base/wide_text.h"

namespace smoke {
namespace {

std::string classOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return player::toUtf8(name);
}

struct Search {
  std::string exePath;
  std::vector<PlayerWindow> found;
};

// Returns TRUE for skipped windows too, because FALSE would end the enumeration.
BOOL CALLBACK collect(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<Search*>(context);
  if (!IsWindowVisible(window)) return TRUE;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (!player::sameLexicalPath(imageOf(processId), search.exePath)) return TRUE;
  search.found.push_back({window, processId, captionOf(window), classOf(window) == "#32770"});
  return TRUE;
}

BOOL CALLBACK appendStaticText(HWND child, LPARAM context) {
  if (classOf(child) != "Static") return TRUE;
  // One line per step in the driver's report: line breaks become blanks.
  std::string text;
  for (char c : captionOf(child)) {
    // A run of breaks gives one blank and leading breaks give none: "a\r\n\r\nb" becomes "a b".
    const bool lineBreak = c == '\r' || c == '\n';
    if (!lineBreak)
      text += c;
    else if (!text.empty() && text.back() != ' ')
      text += ' ';
  }
  if (text.empty()) return TRUE;
  auto& all = *reinterpret_cast<std::string*>(context);
  all += (all.empty() ? "" : " ") + text;
  return TRUE;
}

}  // namespace

std::string imageOf(DWORD processId) {
  // The limited query right is enough for the image path, and is granted for some processes that
  // refuse the full one.
  player::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return {};
  std::wstring path(32768, L'\0');
  // Goes in as the buffer's capacity and comes back as the path's length without the terminator.
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
  path.resize(size);
  return player::toUtf8(path);
}

std::vector<PlayerWindow> windowsOf(const std::string& exePath) {
  Search search{exePath, {}};
  EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string captionOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One character more for the terminator. The text is then cut to what was really copied, since
  // the caption can change between the two calls.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return player::toUtf8(text);
}

std::string dialogText(HWND dialog) {
  std::string text;
  EnumChildWindows(dialog, appendStaticText, reinterpret_cast<LPARAM>(&text));
  return text;
}

player::UniqueHandle openProcess(DWORD processId) {
  return player::UniqueHandle(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, processId));
}

void closeAll(const std::string& exePath, std::chrono::milliseconds grace) {
  std::vector<player::UniqueHandle> processes;
  for (const PlayerWindow& found : windowsOf(exePath)) {
    // Posted rather than sent, so a hung window cannot block the driver here.
    PostMessageW(found.window, WM_CLOSE, 0, 0);
    // Opened before the waiting starts: an open handle keeps the process id from being reused for
    // another program. A process with two windows gets two handles, and the second wait returns at
    // once when it has ended.
    processes.push_back(openProcess(found.processId));
  }
  for (auto& process : processes) {
    // The processes are waited for in turn and each gets the full grace, so three stubborn ones
    // can take three times as long.
    if (process && WaitForSingleObject(process.get(), static_cast<DWORD>(grace.count())) == WAIT_TIMEOUT) {
      TerminateProcess(process.get(), 1);
      // TerminateProcess returns before the process is gone.
      WaitForSingleObject(process.get(), 5000);
    }
  }
}

}  // namespace smoke
