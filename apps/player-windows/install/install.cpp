#include "install/install.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>

#include <vector>

#include "base/build_settings.h"
#include "base/file_io.h"
#include "base/handles.h"
#include "base/identity.h"
#include "base/portable/launch_flags.h"
#include "base/portable/path_compare.h"
#include "base/portable/paths.h"
#include "base/system_error.h"
#include "base/system_procedures.h"
#include "base/wide_text.h"
#include "install/launcher.h"
#include "install/portable/shortcut_script.h"
#include "install/shell_identity.h"

namespace player {
namespace {

// Present while an install owes the shortcuts (PowerShell failed to start
// or did not end in time).
std::string owedShortcutsMarker() { return joinPath(installDir(), "atalhos-pendentes"); }

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// CreateDirectoryW, where an existing folder counts as made.
MaybeError createOneFolder(const std::wstring& folder, DWORD& code) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return std::nullopt;
  code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS && isFolder(folder)) return std::nullopt;
  return systemError(code);
}

MaybeError copyBytes(HANDLE from, HANDLE to) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
      return lastSystemError();
    if (read == 0) return std::nullopt;  // end of file
    if (MaybeError error = writeAll(to, buffer.data(), read)) return error;
  }
}

}  // namespace

MaybeError createFolders(const std::string& folder) {
  const std::wstring wide = toWide(folder);
  DWORD code = 0;
  MaybeError error = createOneFolder(wide, code);
  if (!error || code != ERROR_PATH_NOT_FOUND) return error;

  // A parent is missing: make the parents first, then try again.
  const std::string parent = parentFolder(folder);
  if (parent.empty()) return error;
  if (MaybeError parentError = createFolders(parent)) return parentError;
  return createOneFolder(wide, code);
}

MaybeError copyFile(const std::string& source, const std::string& target) {
  // Shares read and write so that a running program (our own image) opens.
  UniqueFile from(CreateFileW(toWide(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!from) return lastSystemError();

  // A temporary left from an earlier attempt is emptied and reused.
  const std::wstring temporary = toWide(copyTemporaryFor(target));
  UniqueFile to(CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!to) return lastSystemError();

  if (MaybeError error = copyBytes(from.get(), to.get())) return error;  // partial temporary stays
  // The copy must be on the disk before it takes the installed name: after a
  // power cut the installed program is either the old one or the whole new one.
  if (!FlushFileBuffers(to.get())) return lastSystemError();
  to.reset();

  // Windows refuses to replace the file of a running program: the complete
  // temporary then stays and the target is untouched.
  if (!MoveFileExW(temporary.c_str(), toWide(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return lastSystemError();
  return std::nullopt;
}

void shortcuts() {
  const std::string linkName = shortcutFileName(settings::displayName());
  const std::string script = shortcutScript(linkName, installedExe(), installDir());
  StartOptions options;
  options.hidden = true;
  options.noWindow = true;
  options.wait = true;
  options.waitLimitMs = kPowerShellLimitMs;
  // Started from PowerShell 7 (a listener's terminal, a CI runner), we carry
  // its module path; Windows PowerShell would load 7's copies of its own
  // modules from it and fail at New-Object. Without it, it builds its own.
  options.unsetVariables = {"PSModulePath"};
  const std::wstring owed = toWide(owedShortcutsMarker());
  if (MaybeError failed = startProgram("powershell", powerShellArguments(script), options)) {
    // The install goes on without shortcuts; a later start makes them.
    OutputDebugStringW(L"Rádio KAMBRUL: sem atalhos por ora (o PowerShell não terminou ou não começou)\n");
    const UniqueFile marker(
        CreateFileW(owed.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return;
  }
  // The links carry the application id, so that a start from them, and
  // the taskbar button pinned from one, belong to the running player.
  for (const std::string& path : shortcutPaths()) std::ignore = setShortcutAppId(toWide(path));
  // Last: a process ended before this point leaves them owed, and the next
  // start makes them again, id and all.
  DeleteFileW(owed.c_str());
}

std::vector<std::string> shortcutPaths() {
  const std::string linkName = shortcutFileName(settings::displayName());
  std::vector<std::string> paths;
  for (const GUID* folder : {&FOLDERID_Desktop, &FOLDERID_Programs}) {
    PWSTR path = nullptr;
    if (SUCCEEDED(system::knownFolderPath(*folder, 0, nullptr, &path)))
      paths.push_back(joinPath(toUtf8(path), linkName));
    CoTaskMemFree(path);
  }
  return paths;
}

void makeOwedShortcuts() {
  if (!isRegularFile(owedShortcutsMarker())) return;
  const LPTHREAD_START_ROUTINE work = [](void*) -> DWORD {
    // Nothing thrown may leave a thread's procedure: the shortcuts merely
    // stay owed.
    try {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the shell's link object
      shortcuts();
      CoUninitialize();
    } catch (...) {
      OutputDebugStringW(L"Rádio KAMBRUL: sem atalhos por ora (erro interno)\n");
    }
    return 0;
  };
  // Not waited for: a process that ends first just leaves them owed, and its
  // PowerShell ends with it.
  const UniqueHandle thread(CreateThread(nullptr, 0, work, nullptr, 0, nullptr));
}

bool selfInstall() {
  const Result<std::string> running = runningExePath();
  if (!running) return false;
  if (sameLexicalPath(running.value(), installedExe())) return false;  // already installed

  if (createFolders(installDir())) return false;
  if (copyFile(running.value(), installedExe())) return false;
  shortcuts();

  // "--instalou" alone: the installed copy starts as a hand-over, never as a
  // log-on start, whatever this run was given.
  return !startProgram(installedExe(), {kFlagInstalled});
}

}  // namespace player
