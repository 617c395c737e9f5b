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
  const auto filled = reachedWhilePlayerRuns([&] {
    last = controlBounds(player_.window);
    return last.fills();
  });
  if (!filled) return filled.error();
  if (!filled.value())
    return Error{"not filled within " + seconds(options_.timeout) + ": " + last.describe()};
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
    const auto read = reachedWhilePlayerRuns([&] {
      const auto dark = darkCaption(player_.window);
      seen = dark ? (dark.value() ? "dark" : "light") : dark.error().text;
      return dark && dark.value() == wanted;
    });
    if (!read) return read.error();
    if (!read.value()) {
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
    const auto answered = reachedWhilePlayerRuns([&] { return answers(player_.window); });
    if (!answered) return answered.error();
    if (!answered.value()) return Error{std::string("after ") + press + " the window stopped answering"};
  }
  return std::string("pressed twice (muted, unmuted); the player still answers");
}

// A second start, as a listener double-clicking the shortcut: the copy
// says the player is already open and ends with exit code 0 once the
// message is closed; the running player stays.
Result<std::string> SmokeRun::singleCopy() {
  auto started = startInstalled();
  if (!started) return started.error();
  const player::UniqueHandle& second = started.value();
  const DWORD secondId = GetProcessId(second.get());
  const auto message = waitFor<PlayerWindow>(options_.timeout, [&]() -> std::optional<Result<PlayerWindow>> {
    for (const PlayerWindow& candidate : windowsOf(player::installedExe())) {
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
  if (auto failed =
          endsWithZero(second, "the second copy still runs after its message was closed", "the second copy"))
    return *failed;
  if (auto gone = playerEnded()) return Error{"the running player ended too: " + gone->text};
  return "\"" + text + "\"; the second copy ended with exit code 0, the player runs on";
}

// Closing the window ends the player with exit code 0.
Result<std::string> SmokeRun::close() {
  PostMessageW(player_.window, WM_CLOSE, 0, 0);
  if (auto failed = endsWithZero(
          process_, "process " + std::to_string(player_.processId) + " still runs after WM_CLOSE",
          "the player"))
    return *failed;
  return "process " + std::to_string(player_.processId) + " ended with exit code 0";
}
}  // namespace smoke
