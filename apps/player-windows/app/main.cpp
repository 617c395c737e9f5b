// The program's entry: the start-up sequence from process start to the
// player window. Every way back out of it ends the process with exit code 0
// (ExitCode::ordinary), but an uninstall that left something (2); the player
// window's failures and the C++ runtime's
// terminate end it on the spot with codes of their own (base/process_end.h).
#include <windows.h>

#include <objbase.h>

#include <string>
#include <vector>

#include "app/lifecycle.h"
#include "app/player_window_step.h"
#include "app/uninstall.h"
#include "base/build_settings.h"
#include "base/handles.h"
#include "base/identity.h"
#include "base/message_box.h"
#include "base/portable/launch_flags.h"
#include "base/process_end.h"
#include "base/wide_text.h"
#include "install/app_id_registration.h"
#include "install/auto_start.h"
#include "install/install.h"
#include "install/portable/command_line.h"
#include "install/uninstall_entry.h"

namespace {

// The command line split by the standard Windows rules, as UTF-8, by code
// of our own rather than CommandLineToArgvW: the rules are tested on the
// host, and the flags are read before anything else is loaded.
std::vector<std::string> commandLineArguments() {
  return player::splitCommandLine(player::toUtf8(GetCommandLineW()));
}

void showAlreadyOpen() {
  const std::string text =
      "A " + std::string(player::settings::displayName()) + " já está aberta neste computador.";
  player::msgBox(text, MB_OK | MB_ICONINFORMATION);
}

// Gives the process's exit code.
player::ExitCode runStartupSequence() {
  // The browser control needs a single-threaded apartment; a failure here
  // shows up later as a browser that cannot start. The uninstall's link
  // object needs it too.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const player::LaunchFlags flags = player::parseLaunchFlags(commandLineArguments());
  // Before anything is installed, guarded or registered.
  if (flags.uninstall) return player::uninstall(flags.quiet);
  // Before any window and before the browser: both take the id then.
  player::setProcessAppUserModelId();

  if (!flags.skipsSelfInstall() && player::selfInstall())
    return player::ExitCode::ordinary;  // the installed copy goes on
  const player::UniqueHandle guard = player::singleInstance(flags.waitsForGuard());
  if (!guard) {
    showAlreadyOpen();
    return player::ExitCode::ordinary;
  }
  player::deleteOldBuild();
  player::autoStart();
  player::registerAppIdentity();
  player::registerUninstallEntry();
  if (!flags.installed) player::makeOwedShortcuts();  // the hand-over right after the install: not again
  player::keepAwake();
  player::runPlayerWindow(flags);
  return player::ExitCode::ordinary;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // First of all: whatever is loaded from now on (and whatever those DLLs
  // load in turn) comes from System32, never from the folder the program was
  // started from, which may be a download folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  return static_cast<int>(runStartupSequence());
}
