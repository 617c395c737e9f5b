// The steps that look at the player window as the desktop shows it: the
// browser control's bounds, the caption's theme, the taskbar's mute button,
// a second start, and closing.
#include <windows.h>

#include "base/build_settings.h"
#include "base/identity.h"
#include "install/portable/command_line.h"
#include "smoke_run.h"
#include "window_checks.h"

namespace smoke {

// The browser control, a child window, covers the window's client area
// exactly (the controller's bounds follow the window).
Result<std::string> SmokeRun::bounds() {
  ControlBounds last;
  const auto filled = waitFor<bool>(options_.timeout, [&]() -> std::optional<Result<bool>> {
    last = controlBounds(player_.window);
    if (last.fills()) return true;
    if (auto ended = playerEnded()) return *ended;
    return std::nullopt;
  });
  if (filled && !*filled) return filled->error();
  if (!filled) return Error{"not filled within " + seconds(options_.timeout) + ": " + last.describe()};
  return last.describe();
}

// The caption follows the user's app theme: set to dark, DWM holds the
// dark attribute; set to light, it holds it no more. The user's own value
// is put back whatever happens.
Result<std::string> SmokeRun::titleBar() {
  if (const auto first = darkCaption(player_.window); !first) {
    return skip("this Windows does not read the attribute back: " + first.error().text);
  }
  const std::optional<DWORD> own = appsUseLightTheme();
  const auto followed = [&](DWORD light) -> player::MaybeError {
    if (auto failed = setAppsUseLightTheme(light, player_.window)) return failed;
    const bool wanted = light == 0;
    std::string seen = "unread";
    const auto read = waitFor<bool>(options_.timeout, [&]() -> std::optional<Result<bool>> {
      const auto dark = darkCaption(player_.window);
      seen = dark ? (dark.value() ? "dark" : "light") : dark.error().text;
      if (dark && dark.value() == wanted) return true;
      if (auto ended = playerEnded()) return *ended;
      return std::nullopt;
    });
    if (read && !*read) return read->error();
    if (!read) {
      return Error{std::string("with AppsUseLightTheme ") + std::to_string(light) + " the caption stays " +
                   seen + " after " + seconds(options_.timeout)};
    }
    return std::nullopt;
  };
  player::MaybeError failed = followed(0);
  if (!failed) failed = followed(1);
  std::ignore = setAppsUseLightTheme(own, player_.window);
  if (failed) return *failed;
  return std::string("dark with AppsUseLightTheme 0, light with 1 (DWM's attribute read back)");
}

// The thumbnail button's click, sent as the taskbar sends it, twice: the
// web view is muted through the runtime's IsMuted and unmuted again, and
// the player goes on answering.
Result<std::string> SmokeRun::muteButton() {
  for (const char* press : {"mute", "unmute"}) {
    if (auto failed = pressMuteButton(player_.window)) return Error{std::string(press) + ": " + failed->text};
    const auto answered = waitFor<bool>(options_.timeout, [&]() -> std::optional<Result<bool>> {
      if (auto ended = playerEnded()) return *ended;
      if (answers(player_.window)) return true;
      return std::nullopt;
    });
    if (!answered) return Error{std::string("after ") + press + " the window stopped answering"};
    if (!*answered) return answered->error();
  }
  return std::string("pressed twice (muted, unmuted); the player still answers");
}

// A second start, as a listener double-clicking the shortcut: the copy
// says the player is already open and ends with exit code 0 once the
// message is closed; the running player stays.
Result<std::string> SmokeRun::singleCopy() {
  const std::string installed = player::installedExe();
  auto started = watch_->start(installed, player::quoteArgument(installed), player::installDir());
  if (!started) return Error{"cannot start " + installed + ": " + started.error().text};
  const player::UniqueHandle second = std::move(started).value();
  const DWORD secondId = GetProcessId(second.get());
  const auto message = waitFor<PlayerWindow>(options_.timeout, [&]() -> std::optional<Result<PlayerWindow>> {
    for (const PlayerWindow& candidate : windowsOf(installed)) {
      if (candidate.processId == secondId && candidate.isDialog) return candidate;
      if (candidate.processId == secondId) return Error{"the second copy shows a window of its own"};
    }
    if (auto ended = exitCodeOf(second)) {
      return Error{"the second copy ended with " + describeExitCode(*ended) + " showing no message"};
    }
    return std::nullopt;
  });
  if (!message) return Error{"the second copy shows no message within " + seconds(options_.timeout)};
  if (!*message) return message->error();
  const std::string text = dialogText(message->value().window);
  const std::string expected =
      "A " + std::string(player::settings::displayName()) + " já está aberta neste computador.";
  if (text != expected) return Error{"the second copy says \"" + text + "\", expected \"" + expected + "\""};
  PostMessageW(message->value().window, WM_COMMAND, IDOK, 0);
  const auto ended = waitFor<DWORD>(options_.timeout, [&]() -> std::optional<Result<DWORD>> {
    if (auto code = exitCodeOf(second)) return *code;
    return std::nullopt;
  });
  if (!ended) return Error{"the second copy still runs after its message was closed"};
  if (ended->value() != 0) return Error{"the second copy ended with " + describeExitCode(ended->value())};
  if (auto gone = playerEnded()) return Error{"the running player ended too: " + gone->text};
  return "\"" + text + "\"; the second copy ended with exit code 0, the player runs on";
}

// Closing the window ends the player with exit code 0.
Result<std::string> SmokeRun::close() {
  PostMessageW(player_.window, WM_CLOSE, 0, 0);
  const auto ended = waitFor<DWORD>(options_.timeout, [&]() -> std::optional<Result<DWORD>> {
    if (auto code = exitCodeOf(process_)) return *code;
    return std::nullopt;
  });
  if (!ended) return Error{"process " + std::to_string(player_.processId) + " still runs after WM_CLOSE"};
  if (ended->value() != 0) return Error{"the player ended with " + describeExitCode(ended->value())};
  return "process " + std::to_string(player_.processId) + " ended with exit code 0";
}
}  // namespace smoke
