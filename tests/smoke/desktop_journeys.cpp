// The steps that look at the player window as the desktop shows it: the
// browser control's bounds, the caption's theme, the taskbar's mute button,
// a second start, and closing.
#include <windows.h>

#include <optional>
#include <string_view>
#include <vector>

#include "account_checks.h"
#include "audio_output.h"
#include "base/build_settings.h"
#include "base/identity.h"
#include "browser_processes.h"
#include "figures.h"
#include "install/portable/command_line.h"
#include "lower_integrity_click.h"
#include "smoke_run.h"
#include "window_checks.h"
#include "windows_powershell.h"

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

// The caption follows the user's app theme: set to dark, the title bar the
// screen shows turns dark; set to light, light again. Only the screen shows
// what the listener sees: DWM's attribute is the program's own setting
// (and documented as one to set, not to read), so where Windows reads it
// back it must agree, but it proves nothing alone. When the screen cannot
// be read (no screen, or another window over the caption even after the
// player was raised), the step says so and passes nothing. The user's own
// value is put back whatever happens.
Result<std::string> SmokeRun::titleBar() {
  const std::optional<DWORD> own = appsUseLightTheme();
  std::string drawn;
  std::string attribute;
  std::string unreadable;
  raiseWindow(player_.window);
  const auto followed = [&](DWORD light) -> player::MaybeError {
    if (auto failed = setAppsUseLightTheme(light, player_.window)) return failed;
    const bool wanted = light == 0;
    const char* const name = wanted ? "dark" : "light";
    std::string seen = "unread";
    player::Result<double> brightness = 0.0;
    player::Result<bool> dark = false;
    const auto read = reachedWhilePlayerRuns([&] {
      brightness = captionBrightness(player_.window);
      dark = darkCaption(player_.window);
      if (!brightness) return true;  // nothing the listener sees to wait for
      // Drawn dark below a third of white, light above two thirds.
      const bool drawnAsWanted = wanted ? brightness.value() < 85 : brightness.value() > 170;
      const bool heldAsWanted = dark && dark.value() == wanted;
      seen = "drawn with brightness " + std::to_string(static_cast<int>(brightness.value())) +
             ", DWM's attribute " + (dark ? (dark.value() ? "dark" : "light") : "unread");
      return drawnAsWanted && (!dark || heldAsWanted);
    });
    if (!read) return read.error();
    if (!brightness) {
      unreadable =
          "the caption on the screen cannot be read (" + brightness.error().text +
          "), and DWM's attribute, " +
          (dark ? std::string(dark.value() ? "dark" : "light") + ", is only the program's own setting"
                : "unread (" + dark.error().text + ")") +
          " with AppsUseLightTheme " + std::to_string(light);
      return std::nullopt;
    }
    if (!read.value()) {
      return Error{std::string("with AppsUseLightTheme ") + std::to_string(light) +
                   " the caption stays not " + name + " after " + seconds(options_.timeout) + ": " + seen};
    }
    drawn += (drawn.empty() ? "" : ", ") + std::string(name) + " with AppsUseLightTheme " +
             std::to_string(light) + " (brightness " + std::to_string(static_cast<int>(brightness.value())) +
             ")";
    attribute = dark ? "DWM's attribute read back as each"
                     : "DWM's attribute cannot be read back here (" + dark.error().text + ")";
    return std::nullopt;
  };
  player::MaybeError failed = followed(0);
  if (!failed && unreadable.empty()) failed = followed(1);
  std::ignore = setAppsUseLightTheme(own, player_.window);
  if (failed) return *failed;
  if (!unreadable.empty()) return skip("the theme was set, but " + unreadable);
  return "caption " + drawn + "; " + attribute;
}

// The taskbar's button for the player: a button of the taskbar whose name
// holds the edition's name (the caption, or the group the shell names after
// the application id), read through UI Automation.
SmokeRun::Seen SmokeRun::taskbarButton() {
  if (underWine()) return {false, "Wine's taskbar cannot be read through UI Automation"};
  auto started = PowerShellScript::start(L"taskbar_button.ps1", L"");
  if (!started) return {false, "the taskbar could not be read: " + started.error().text};
  PowerShellScript& script = started.value();
  const auto ended = waitFor<bool>(std::chrono::seconds(60), [&]() -> std::optional<Result<bool>> {
    if (script.poll()) return true;
    return std::nullopt;
  });
  if (!ended) {
    script.terminate();
    return {false, "reading the taskbar through UI Automation did not end within 60 s"};
  }
  const std::string name(player::settings::displayName());
  std::string buttons;
  std::string unavailable;
  bool whole = false;
  std::string_view rest = script.output();
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string key = line.substr(0, tab);
    const std::string value = line.substr(tab + 1);
    if (key == "button" && value.find(name) != std::string::npos)
      return {true, "the taskbar shows the player's button (\"" + value + "\")"};
    if (key == "button") buttons += (buttons.empty() ? "\"" : ", \"") + value + "\"";
    if (key == "unavailable") unavailable = value;
    if (key == "done") whole = true;
  }
  if (!whole) return {false, "taskbar_button.ps1 gave no whole report: " + script.output().substr(0, 300)};
  if (!unavailable.empty()) return {false, "the taskbar cannot be read: " + unavailable};
  return {false, "the taskbar shows no button named for the player (its buttons: " +
                     (buttons.empty() ? std::string("none") : buttons) + ")"};
}

// The thumbnail button's click, sent as the taskbar sends it, twice. What
// the listener meets is checked where it can be: the taskbar's button for
// the player exists; an elevated player takes the click from medium
// integrity, the taskbar's level (sent from a copy of the driver lowered to
// it: refused is a failure); and where the page's tone reached an audio
// device (the autoplay step heard it), the first click silences the
// browser's audio session and the second brings the sound back: the web
// view itself was muted and unmuted. Only then is the step proven; else it
// says what it showed and what it could not.
Result<std::string> SmokeRun::muteButton() {
  // Listened to only where the autoplay step heard the tone on a device.
  std::optional<AudioOutput> output;
  if (heard_) {
    if (auto opened = AudioOutput::open()) output.emplace(std::move(opened).value());
  }
  const auto account = currentAccount();
  const bool elevated = account && account.value().elevated;
  std::vector<std::string> shown;
  std::vector<std::string> notShown;
  const Seen button = taskbarButton();
  (button.shown ? shown : notShown).push_back(button.text);
  bool crossed = !elevated;
  if (!elevated)
    shown.push_back("the player runs below high integrity, as the taskbar does: no level to cross");
  for (const bool muting : {true, false}) {
    const char* const press = muting ? "mute" : "unmute";
    bool sent = false;
    if (elevated) {
      const auto click = clickMuteFromMediumIntegrity(player_.window);
      if (click && click.value().kind == LowerClick::refused)
        return Error{std::string(press) + ": " + click.value().text};
      sent = click && click.value().kind == LowerClick::delivered;
      crossed = sent;
      if (muting) (sent ? shown : notShown).push_back(click ? click.value().text : click.error().text);
    }
    if (!sent) {
      if (auto failed = pressMuteButton(player_.window))
        return Error{std::string(press) + ": " + failed->text};
    }
    const auto answered = reachedWhilePlayerRuns([&] { return answers(player_.window); });
    if (!answered) return answered.error();
    if (!answered.value()) return Error{std::string("after ") + press + " the window stopped answering"};
    if (!output) continue;
    if (auto failed = soundFollows(*output, muting)) return *failed;
  }
  if (output) {
    shown.push_back(
        "the browser's sound on the audio device fell silent at the first click and came back at "
        "the second");
  } else {
    notShown.push_back(
        "whether the web view was muted: the program shows it only on the taskbar, and no sound "
        "of the page reached an audio device to fall silent");
  }
  const auto joined = [](const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& part : parts) all += (all.empty() ? "" : "; ") + part;
    return all;
  };
  const std::string said =
      "pressed twice (mute, unmute), the player answering" + (shown.empty() ? "" : "; " + joined(shown));
  if (!button.shown || !crossed || !output) return skip(said + "; not shown: " + joined(notShown));
  return said;
}

// Waits until the browser's sound on the device has been silent for half a
// second running (muted), or sounds again (unmuted).
player::MaybeError SmokeRun::soundFollows(const AudioOutput& output, bool muted) {
  constexpr auto kSilentFor = std::chrono::milliseconds(500);
  auto silentSince = Clock::now();
  float last = 0;
  const auto followed = reachedWhilePlayerRuns([&] {
    last = output.peak(allBrowserProcesses(*watch_));
    if (!muted) return last >= kSounding;
    if (last >= kSounding) silentSince = Clock::now();
    return Clock::now() - silentSince >= kSilentFor;
  });
  if (!followed) return followed.error();
  if (!followed.value()) {
    return Error{muted ? "muted, the browser still sounds on the audio device (peak " + std::to_string(last) +
                             ")"
                       : "unmuted, the browser's sound did not come back to the audio device"};
  }
  return std::nullopt;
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
