#include "app/uninstall.h"

#include <windows.h>

#include <string>
#include <vector>

#include "app/lifecycle.h"
#include "base/build_settings.h"
#include "base/file_io.h"
#include "base/identity.h"
#include "base/message_box.h"
#include "base/portable/path_compare.h"
#include "base/portable/paths.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "install/app_id_registration.h"
#include "install/auto_start.h"
#include "install/folder_removal.h"
#include "install/portable/auto_start_value.h"
#include "install/portable/uninstall_entry.h"
#include "install/running_copies.h"
#include "install/shortcut_removal.h"
#include "install/uninstall_entry.h"

namespace player {
namespace {

constexpr size_t kPathsNamed = 5;

std::string named(const char* before, const char* after) {
  return before + std::string(settings::displayName()) + after;
}

class Messages {
 public:
  explicit Messages(bool quiet) : quiet_(quiet) {}
  void tell(const std::string& text, unsigned icon) const {
    if (!quiet_) msgBox(text, MB_OK | icon);
  }
  bool confirmed() const {
    return quiet_ ||
           msgBox(named("Remover a ",
                        " deste computador?\n\nO programa, os atalhos e os dados do player serão apagados."),
                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) == IDYES;
  }

 private:
  bool quiet_;
};

bool somethingInstalled() {
  return isRegularFile(installedExe()) || hasUninstallEntry() || hasAutoStartValue();
}

// This edition's guard, which a running player holds: taken at once, or
// after asking the players to close and waiting as a restart waits. Held to
// the end, so that no player starts while its files go.
UniqueHandle takeGuardFromPlayers() {
  if (UniqueHandle guard = singleInstance(false)) return guard;
  askPlayersToClose(installedExe());
  return singleInstance(true);
}

// A running program cannot delete its own file, but may move it: the
// installed copy running this uninstall moves itself into the temporary
// folder (the same volume as the user's profile), always under one name,
// so that at most one such file is ever left there.
MaybeError moveOwnFileAway(const std::string& exe) {
  wchar_t temporary[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0 || length > MAX_PATH) return lastSystemError();
  const std::wstring target = std::wstring(temporary) + toWide(editionName()) + L"-desinstalado.exe";
  if (!MoveFileExW(toWide(exe).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return lastSystemError();
  return std::nullopt;
}

// The install folder: everything but the program first, so that while
// something stays the entry's command still runs; then the program.
std::vector<std::string> removeInstallFolder() {
  const std::string folder = installDir();
  const std::string exe = installedExe();
  std::vector<std::string> remaining = removeFolderPatiently(folder, {exe});
  if (!remaining.empty()) return remaining;
  const Result<std::string> running = runningExePath();
  if (running && sameLexicalPath(running.value(), exe) && moveOwnFileAway(running.value())) return {exe};
  return removeFolderPatiently(folder, {});
}

// A registry key that stays, named as regedit shows it.
std::string userKey(std::string_view path, std::string_view name) {
  return "HKEY_CURRENT_USER\\" + joinPath(path, name);
}

std::string remainingText(const std::vector<std::string>& remaining) {
  std::string text = "Não foi possível apagar tudo. Feche o que usa estes arquivos e tente de novo:";
  for (size_t i = 0; i < remaining.size() && i < kPathsNamed; ++i) text += "\n" + remaining[i];
  return text;
}

}  // namespace

ExitCode uninstall(bool quiet) {
  const Messages messages(quiet);
  if (!somethingInstalled()) {
    messages.tell(named("A ", " não está instalada neste computador."), MB_ICONINFORMATION);
    return ExitCode::ordinary;
  }
  if (!messages.confirmed()) return ExitCode::ordinary;
  const UniqueHandle guard = takeGuardFromPlayers();
  if (!guard) {
    messages.tell(named("A ", " continua aberta. Feche-a e tente de novo."), MB_ICONWARNING);
    return ExitCode::incomplete;
  }
  // The folder cannot go while it is this process's current folder (a start
  // from a shortcut has it so).
  wchar_t temporary[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, temporary)) SetCurrentDirectoryW(temporary);

  std::vector<std::string> remaining;
  if (removeAutoStart()) remaining.push_back(userKey(kRunKeyPath, editionName()));
  for (std::string& path : removeOwnShortcuts()) remaining.push_back(std::move(path));
  if (removeAppIdentity())
    remaining.push_back(userKey("Software\\Classes\\AppUserModelId", appUserModelId(editionName())));
  for (std::string& path : removeInstallFolder()) remaining.push_back(std::move(path));
  if (remaining.empty()) {
    if (removeUninstallEntry()) remaining.push_back(userKey(kUninstallKeyPath, editionName()));
  }
  if (!remaining.empty()) {
    messages.tell(remainingText(remaining), MB_ICONWARNING);
    return ExitCode::incomplete;
  }
  messages.tell(named("A ", " foi removida deste computador."), MB_ICONINFORMATION);
  return ExitCode::ordinary;
}

}  // namespace player
