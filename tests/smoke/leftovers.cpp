#include "leftovers.h"

#include <windows.h>

#include <tlhelp32.h>

#include "base/handles.h"
#include "base/portable/ascii.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "browser_processes.h"
#include "player_processes.h"

namespace smoke {
namespace {

struct Running {
  DWORD id = 0;
  std::string exeName;
};

std::vector<Running> runningProcesses() {
  std::vector<Running> all;
  const player::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return all;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry))
    all.push_back({entry.th32ProcessID, player::lowerAscii(player::toUtf8(entry.szExeFile))});
  return all;
}

BOOL CALLBACK closeWindowsOf(HWND window, LPARAM processId) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(processId)) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

// Ends `id` unless it has ended by itself within `grace`.
void endOne(DWORD id, const std::string& what, std::chrono::milliseconds grace, Leftovers& found) {
  const player::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
  if (!process) {
    found.remaining.push_back(what + ": cannot open it: " + player::lastSystemError().text);
    return;
  }
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(grace.count())) == WAIT_OBJECT_0) {
    found.ended.push_back(what + ": closed");
    return;
  }
  if (!TerminateProcess(process.get(), 1) || WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0) {
    found.remaining.push_back(what + ": cannot end it: " + player::lastSystemError().text);
    return;
  }
  found.ended.push_back(what + ": ended");
}

// An administrator ends another user's processes (the standard user's pass)
// only with the debug privilege enabled; without it, the user's own alone.
void enableDebugPrivilege() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return;
  const player::UniqueHandle token(raw);
  TOKEN_PRIVILEGES wanted{};
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &wanted.Privileges[0].Luid))
    AdjustTokenPrivileges(token.get(), FALSE, &wanted, 0, nullptr, nullptr);
}

}  // namespace

Leftovers endLeftovers(const std::string& installFolder, std::chrono::milliseconds grace) {
  std::string folder = player::lowerAscii(installFolder);
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  const std::string inFolder = folder + "\\";
  const std::string browser = player::lowerAscii(kBrowserExecutable);
  enableDebugPrivilege();
  Leftovers found;
  std::vector<DWORD> players;
  for (const Running& process : runningProcesses()) {
    if (process.id == GetCurrentProcessId()) continue;
    if (player::lowerAscii(imageOf(process.id)).starts_with(inFolder)) players.push_back(process.id);
  }
  // Asked first, as a listener closes it; what does not close is ended.
  for (const DWORD id : players) EnumWindows(closeWindowsOf, static_cast<LPARAM>(id));
  for (const DWORD id : players) endOne(id, "player process " + std::to_string(id), grace, found);
  // The browser ends by itself once its host has gone; what is left of it
  // after the grace is ended too.
  for (const Running& process : runningProcesses()) {
    if (process.exeName != browser) continue;
    if (player::lowerAscii(commandLineOf(process.id)).find(inFolder) == std::string::npos) continue;
    endOne(process.id, "browser process " + std::to_string(process.id), grace, found);
  }
  return found;
}

}  // namespace smoke
