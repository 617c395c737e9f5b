// The steps that install the test edition as a listener's first start does
// and start the installed copy: the hand-over from the download folder, the
// installed file, the log-on start, the shortcuts, and the player window.
#include <windows.h>

#include <filesystem>

#include "account_checks.h"
#include "base/build_settings.h"
#include "base/identity.h"
#include "base/portable/path_compare.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "browser_processes.h"
#include "install/portable/auto_start_value.h"
#include "install/portable/command_line.h"
#include "install_state.h"
#include "smoke/portable/browser_command_line.h"
#include "smoke_run.h"

namespace smoke {
namespace {

// The switches the program starts its browser with (app/player_window_step.cpp).
const std::vector<std::string> kProgramSwitches = {
    "--autoplay-policy=no-user-gesture-required", "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows"};

}  // namespace

// Who runs this pass: its account, integrity and rights, which the test
// edition inherits. The standard user's pass must run as one, or it would
// prove nothing.
Result<std::string> SmokeRun::user() {
  const auto account = currentAccount();
  if (!account) return Error{"cannot read this process's token: " + account.error().text};
  if (options_.expectStandardUser && !account.value().standardUser()) {
    return Error{account.value().describe() + ": not a standard user, so this pass proves nothing of one"};
  }
  return account.value().describe();
}

Result<std::string> SmokeRun::firstStart() { return firstStartOf(options_.edition); }

Result<std::string> SmokeRun::firstStartOf(const std::string& edition) {
  const auto folder = std::filesystem::temp_directory_path() / L"KAMBRUL smoke" / L"Downloads";
  std::error_code error;
  std::filesystem::remove_all(folder.parent_path(), error);
  std::filesystem::create_directories(folder, error);
  download_ = player::toUtf8((folder / L"RadioKAMBRUL (1).exe").wstring());
  if (!CopyFileW(player::toWide(edition).c_str(), player::toWide(download_).c_str(), FALSE)) {
    return Error{"cannot copy " + edition + " to " + download_ + ": " + player::lastSystemError().text};
  }
  auto started = watch_->start(download_, player::quoteArgument(download_), player::toUtf8(folder.wstring()));
  if (!started) return Error{"cannot start " + download_ + ": " + started.error().text};
  const std::string copy = "the copy in the download folder";
  if (auto failed = endsWithZero(
          started.value(),
          copy + " still runs after " + seconds(options_.timeout) + " (no hand-over to an installed copy)",
          copy))
    return *failed;
  return "started " + download_ + "; it handed over and ended with exit code 0";
}

Result<std::string> SmokeRun::installedFile() {
  const std::string installed = player::installedExe();
  const auto same = sameContents(installed, download_);
  if (!same) return same.error();
  if (!same.value()) return Error{installed + " differs from the downloaded file"};
  return installed + " holds the downloaded build";
}

Result<std::string> SmokeRun::runValueWritten() {
  const std::string expected = player::autoStartCommand(player::installedExe());
  std::optional<std::string> seen;
  const auto found = reachedWhilePlayerRuns([&] {
    seen = runValue();
    return seen == expected;
  });
  if (!found) return found.error();
  if (!found.value()) {
    return Error{"HKCU Run value " + player::editionName() + " is " +
                 (seen ? "\"" + *seen + "\"" : "missing") + ", expected " + expected};
  }
  return player::editionName() + " = " + expected;
}

Result<std::string> SmokeRun::shortcuts() {
  std::string made;
  for (const std::string& link : shortcutPaths()) {
    const auto target =
        waitFor<std::string>(std::chrono::seconds(10), [&]() -> std::optional<Result<std::string>> {
          auto read = shortcutTarget(link);
          if (read) return read.value();
          return std::nullopt;
        });
    if (!target) return Error{link + " is missing or unreadable"};
    if (!player::sameLexicalPath(target->value(), player::installedExe())) {
      return Error{link + " points at " + target->value() + ", not at " + player::installedExe()};
    }
    made += (made.empty() ? "" : "; ") + link;
  }
  return made + " -> " + player::installedExe();
}

Result<std::string> SmokeRun::window() {
  const std::string title(player::settings::displayName());
  const auto found = waitFor<PlayerWindow>(options_.timeout, [&]() -> std::optional<Result<PlayerWindow>> {
    for (const PlayerWindow& candidate : windowsOf(player::installedExe())) {
      // The browser control is a child window: the window alone also shows
      // behind the question asked when no runtime is found.
      const bool holdsBrowser = GetWindow(candidate.window, GW_CHILD) != nullptr;
      if (candidate.isDialog) return messageInstead(candidate.window);
      if (candidate.caption.starts_with(title) && holdsBrowser) return candidate;
    }
    if (auto ended = playerEnded()) return *ended;
    return std::nullopt;
  });
  if (!found) {
    return Error{"no window of " + player::installedExe() + " with a browser control within " +
                 seconds(options_.timeout)};
  }
  if (!*found) return found->error();
  follow(found->value());
  return "window \"" + player_.caption + "\" of process " + std::to_string(player_.processId) +
         " holds the browser control";
}

// The listener's WebView2 settings (listener_settings.h) as the program
// treats them, read from the browser process's command line: it carries
// the program's own switches and not the listener's (the program replaces
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS), and its user data lies where the
// setting the program honours puts it: WEBVIEW2_USER_DATA_FOLDER with the
// user's own rights; elevated, the machine's policy value, the variable
// ignored.
Result<std::string> SmokeRun::runtimeSettings() {
  const auto account = currentAccount();
  if (!account) return Error{"cannot read this process's token: " + account.error().text};
  const bool elevated = account.value().elevated;
  if (elevated && settings_.policyFolder.empty()) return Error{settings_.policyNote};
  std::string line;
  const auto seen = reachedWhilePlayerRuns([&] {
    const auto browsers = browserProcesses(*watch_, BrowserProcessKind::browser);
    line = browsers.empty() ? std::string() : commandLineOf(browsers.front());
    return !line.empty();
  });
  if (!seen) return seen.error();
  if (!seen.value()) return Error{"no browser process of the player within " + seconds(options_.timeout)};
  const std::vector<std::string> missing = missingSwitches(line, kProgramSwitches);
  if (!missing.empty())
    return Error{"the browser lacks the program's switch " + missing.front() + ": it runs " + line};
  if (hasSwitch(line, kUserSettingMarker)) {
    return Error{"the browser carries the listener's WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS (" +
                 std::string(kUserSettingMarker) + ") beside the program's own: it runs " + line};
  }
  const std::string setting = elevated ? "the machine's policy UserDataFolder" : "WEBVIEW2_USER_DATA_FOLDER";
  const std::string& folder = elevated ? settings_.policyFolder : settings_.variableFolder;
  const std::optional<std::string> data = userDataDir(line);
  if (!data || !isInside(*data, folder)) {
    return Error{(elevated ? "elevated, " : "with the user's own rights, ") + setting + " (" + folder +
                 ") did not take effect: the browser's user data is " + data.value_or("not named") +
                 (elevated && data && isInside(*data, settings_.variableFolder)
                      ? " (the variable's, which an elevated program must not honour)"
                      : "")};
  }
  return "the browser carries the program's switches alone (the listener's " +
         std::string(kUserSettingMarker) + " replaced); " +
         (elevated ? "elevated, " : "with the user's own rights, ") + setting + " took effect: user data " +
         *data + (elevated ? ", WEBVIEW2_USER_DATA_FOLDER ignored" : "");
}

// A message box in place of the player. The runtime question while the
// program's own search finds a runtime means the runtime was there but
// would not start: its export missing, or creation refused.
Error SmokeRun::messageInstead(HWND dialog) {
  const std::string text = dialogText(dialog);
  if (text.find("WebView2") != std::string::npos) {
    if (const auto runtime = runtimeFound()) {
      return Error{
          "runtime found but not started (export or creation refused): the program's own search "
          "finds " +
          runtime.value() + ", yet the installed copy asks: " + text};
    }
  }
  return Error{"the installed copy shows a message instead of the player: " + text};
}

// Starts the installed copy as a listener does, double-clicking its
// shortcut.
Result<player::UniqueHandle> SmokeRun::startInstalled() {
  const std::string installed = player::installedExe();
  auto started = watch_->start(installed, player::quoteArgument(installed), player::installDir());
  if (!started) return Error{"cannot start " + installed + ": " + started.error().text};
  return started;
}

// Starts the installed copy as a listener does and waits for its window,
// which the next steps look at.
Result<std::string> SmokeRun::startPlayer() {
  auto started = startInstalled();
  if (!started) return started.error();
  const player::UniqueHandle& process = started.value();
  const DWORD id = GetProcessId(process.get());
  const auto shown = waitFor<PlayerWindow>(options_.timeout, [&]() -> std::optional<Result<PlayerWindow>> {
    for (const PlayerWindow& candidate : windowsOf(player::installedExe())) {
      if (candidate.processId == id && !candidate.isDialog) return candidate;
    }
    if (auto code = exitCodeOf(process)) return Error{"the player ended with " + describeExitCode(*code)};
    return std::nullopt;
  });
  if (!shown) return Error{"no window of the player within " + seconds(options_.timeout)};
  if (!*shown) return shown->error();
  follow(shown->value());
  return "process " + std::to_string(id);
}

// The page's own restart (KAMBRULApp.restart) on its first load, which
// waits for the driver's go-ahead: the steps before it read what shows
// while the page's tone plays, with the player still in one process.
Result<std::string> SmokeRun::pageRestart() {
  if (auto failed = giveOrder(R"({"reiniciar":true})")) return Error{"the go-ahead: " + failed->text};
  return restart();
}

// The player ends with exit code 0 and starts again in a new process (as
// after its browser process ended, or an update): the new window is the
// one the next steps look at.
Result<std::string> SmokeRun::restart() {
  const DWORD oldProcess = player_.processId;
  const WatchedProcess* before = watch_->latestOf(player::installedExe());
  const DWORD lastBefore = before ? before->id : 0;
  if (auto failed = endsWithZero(
          process_,
          "process " + std::to_string(oldProcess) + " still runs after " + seconds(options_.timeout),
          "the old process"))
    return *failed;
  const auto next = waitFor<PlayerWindow>(options_.timeout, [&]() -> std::optional<Result<PlayerWindow>> {
    for (const PlayerWindow& candidate : windowsOf(player::installedExe())) {
      if (!candidate.isDialog && candidate.processId != oldProcess) return candidate;
    }
    const WatchedProcess* latest = watch_->latestOf(player::installedExe());
    if (latest && latest->id != oldProcess && latest->id != lastBefore && latest->exitCode)
      return died(latest->id, *latest->exitCode);
    return std::nullopt;
  });
  if (!next)
    return Error{"no new window of " + player::installedExe() + " within " + seconds(options_.timeout)};
  if (!*next) return next->error();
  follow(next->value());
  return "process " + std::to_string(oldProcess) + " ended with exit code 0; process " +
         std::to_string(player_.processId) + " shows a window";
}
}  // namespace smoke
