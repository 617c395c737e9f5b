// The steps that follow the page: its server, the captions it shows, and
// its way back after its renderer or browser process ended, after a start
// while nothing served it, and through a redirect to another origin.
#include <windows.h>

#include <algorithm>

#include "audio_output.h"
#include "base/build_settings.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "browser_processes.h"
#include "figures.h"
#include "smoke_run.h"
#include "window/portable/player_window.h"
#include "window_checks.h"

namespace smoke {
namespace {

// The exit code a process ended from outside gets: a crash's, as the
// browser would see a renderer or browser process die.
constexpr UINT kEndedFromOutside = 0xC0000005;

player::MaybeError endAsCrashed(const std::vector<DWORD>& processes) {
  for (const DWORD id : processes) {
    if (auto failed = endProcess(id, kEndedFromOutside)) return failed;
  }
  return std::nullopt;
}

// Starts `commandLine` and lets it run on its own: under Wine a Linux
// program started so hands back no process to wait on.
player::MaybeError startDetached(const std::string& commandLine) {
  std::wstring line = player::toWide(commandLine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return Error{"cannot start " + commandLine + ": " + player::lastSystemError().text};
  }
  if (started.hThread) CloseHandle(started.hThread);
  if (started.hProcess) CloseHandle(started.hProcess);
  return std::nullopt;
}

}  // namespace

// Starts the page server when the driver runs it, and waits until it
// listens.
Result<std::string> SmokeRun::pageServed() {
  if (options_.pageServer.empty()) return skip("the page is served from outside the driver");
  return serve(options_.pageServer);
}

// Starts the page server with `commandLine` and waits until it listens.
Result<std::string> SmokeRun::serve(const std::string& commandLine) {
  if (auto failed = pageServer_.start(commandLine)) return *failed;
  const auto listening = waitFor<bool>(options_.timeout, [&]() -> std::optional<Result<bool>> {
    if (pageServer_.listening()) return true;
    if (!pageServer_.running()) return Error{"the page server ended"};
    return std::nullopt;
  });
  if (!listening) return Error{"nothing listens on port " + std::to_string(pageServer_.port())};
  if (!*listening) return listening->error();
  return "listening on 127.0.0.1:" + std::to_string(pageServer_.port());
}

// Waits until the player window has shown `expected`; every caption seen
// on the way, also while other steps waited, is kept, so a caption the
// page held only briefly still counts.
Result<std::string> SmokeRun::captionShown(const std::string& expected) {
  const auto shown =
      reachedWhilePlayerRuns([&] { return std::ranges::find(captions_, expected) != captions_.end(); });
  if (!shown) return shown.error();
  if (shown.value()) return "\"" + expected + "\"";
  return Error{"not reached within " + seconds(options_.timeout) + ": expected \"" + expected +
               "\"; captions seen: " + captionsSeen()};
}

// A caption that begins with `prefix`, seen since the player started (the
// rest, such as a signed edition's version, is the page's to say).
Result<std::string> SmokeRun::captionStartingWith(const std::string& prefix) {
  const auto starts = [&](const std::string& seen) { return seen.starts_with(prefix); };
  const auto shown = reachedWhilePlayerRuns([&] { return std::ranges::any_of(captions_, starts); });
  if (!shown) return shown.error();
  if (shown.value()) return "\"" + *std::ranges::find_if(captions_, starts) + "\"";
  return Error{"not reached within " + seconds(options_.timeout) + ": expected a caption starting \"" +
               prefix + "\"; captions seen: " + captionsSeen()};
}

// The page's first caption, and how long after the installed copy's start
// it came: the figure a listener feels at every start.
Result<std::string> SmokeRun::pageShown() {
  const std::string expected = caption(pageText());
  auto shown = captionShown(expected);
  if (!shown) return shown;
  const auto seen = std::ranges::find(captions_, expected) - captions_.begin();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(captionSeenAt_[seen] - startedAt_);
  figure("start -> page shown",
         std::to_string(took.count()) + " ms (the installed copy's start to the page's caption)");
  return shown;
}

// A sound the page starts with no click: the browser allowed it and its
// clock ran ("allowed and running"). Where the computer has an audio
// device, the sound must also reach it: the browser's audio session is
// metered. Without one (a runner), the browser plays into a silent output
// of its own, and the line says that this is all that is shown.
Result<std::string> SmokeRun::autoplaySound() {
  const std::string playing = caption("som: tocando");
  // The stand-in's engine plays on the Linux side, into no Windows device.
  const auto output =
      engineStandIn() ? Result<AudioOutput>(Error{"the stand-in's engine plays into no Windows audio device"})
                      : AudioOutput::open();
  heard_ = false;
  const auto reached = reachedWhilePlayerRuns([&] {
    if (output && output.value().peak(allBrowserProcesses(*watch_)) >= kSounding) heard_ = true;
    return std::ranges::find(captions_, playing) != captions_.end() && (!output || heard_);
  });
  if (!reached) return reached.error();
  const bool shown = std::ranges::find(captions_, playing) != captions_.end();
  if (!shown) {
    return Error{"not reached within " + seconds(options_.timeout) + ": expected \"" + playing +
                 "\"; captions seen: " + captionsSeen()};
  }
  if (!output) {
    return "allowed and running: \"" + playing + "\"; " + output.error().text +
           ", so whether sound reached one is not shown";
  }
  if (!heard_) {
    return Error{"allowed and running (\"" + playing +
                 "\"), but no sound of the browser reached the audio device within " +
                 seconds(options_.timeout)};
  }
  return "allowed and running: \"" + playing + "\", and the browser's sound reached the audio device";
}

// The private memory of the runtime's processes while the window is shown,
// and after two minutes minimised with the page silent, when the program
// asks the browser to keep less: figures, not checked. The window is
// restored after.
Result<std::string> SmokeRun::memory() {
  const auto runtime = [&] { return privateBytes(allBrowserProcesses(*watch_)); };
  const unsigned long long visible = runtime();
  if (visible == 0) return Error{"no process of the player's browser could be read"};
  if (auto failed = sendCommand(player_.window, SC_MINIMIZE)) return Error{"minimising: " + failed->text};
  constexpr std::chrono::seconds kMinimised{120};
  // Two minutes, followed as every wait is: a player that ends meanwhile
  // ends the step at once.
  const auto ended = waitFor<bool>(kMinimised, [&]() -> std::optional<Result<bool>> {
    if (auto gone = playerEnded()) return *gone;
    return std::nullopt;
  });
  if (ended) return ended->error();
  const unsigned long long minimised = runtime();
  if (auto failed = sendCommand(player_.window, SC_RESTORE)) return Error{"restoring: " + failed->text};
  figure("runtime's private memory, window shown", mebibytes(visible));
  figure("runtime's private memory, 120 s minimised and silent", mebibytes(minimised));
  figure("player's own private memory", mebibytes(privateBytes({player_.processId})));
  return mebibytes(visible) + " shown, " + mebibytes(minimised) +
         " after 120 s minimised (figures, not checked)";
}

// Waits for the test page to show that it loaded once more: "carga <n>,
// ..." with n above the last load seen (the page counts its loads in the
// browser's storage).
Result<std::string> SmokeRun::pageLoadedAgain() {
  int load = 0;
  const auto loaded = reachedWhilePlayerRuns([&] { return (load = laterLoadShown()) != 0; });
  if (!loaded) return loaded.error();
  if (!loaded.value()) {
    return Error{"not reached within " + seconds(options_.timeout) + ": expected \"" +
                 caption(loadText(lastLoad_ + 1)) + "\" or a later load; captions seen: " + captionsSeen()};
  }
  lastLoad_ = load;
  return "\"" + caption(loadText(lastLoad_)) + "\"";
}

// A browser process that crashed may not have stored the last load's count
// yet, so the restarted page may show that count again: after a restart the
// captions are the new process's alone, so that too is a load again.
void SmokeRun::countLostWithBrowser() { lastLoad_ = std::max(lastLoad_ - 1, 0); }

// The load after the last one seen that a caption shows (the first such
// caption's), or 0 when none does.
int SmokeRun::laterLoadShown() const {
  for (const std::string& seen : captions_) {
    for (int load = lastLoad_ + 1; load <= lastLoad_ + 20; ++load) {
      if (seen == caption(loadText(load))) return load;
    }
  }
  return 0;
}

// The renderer of the page ends (ended from outside, as a crash would end
// it): the program loads the page again in the same process.
Result<std::string> SmokeRun::rendererEnds() {
  if (engineStandIn()) return engineProcessEnds("renderer");
  const std::vector<DWORD> renderers = browserProcesses(*watch_, BrowserProcessKind::renderer);
  if (renderers.empty()) return Error{"no renderer process of the player's browser is running"};
  if (auto failed = endAsCrashed(renderers)) return *failed;
  auto again = pageLoadedAgain();
  if (!again) return Error{"the page did not come back: " + again.error().text};
  return "ended " + std::to_string(renderers.size()) + " renderer process(es); process " +
         std::to_string(player_.processId) + " showed " + again.value();
}

// The browser process itself ends: the program restarts, and the new
// process shows the page.
Result<std::string> SmokeRun::browserEnds() {
  if (engineStandIn()) return engineProcessEnds("browser");
  const std::vector<DWORD> browsers = browserProcesses(*watch_, BrowserProcessKind::browser);
  if (browsers.empty()) return Error{"no browser process of the player is running"};
  if (auto failed = endAsCrashed(browsers)) return *failed;
  auto restarted = restart();
  if (!restarted) return Error{"after the browser process ended: " + restarted.error().text};
  countLostWithBrowser();
  auto again = pageLoadedAgain();
  if (!again) return Error{"the page did not come back: " + again.error().text};
  return "ended browser process " + std::to_string(browsers.front()) + "; " + restarted.value() +
         " showing " + again.value();
}

// On the stand-in's engine, its renderer or browser process (`kind`) is
// ended by the command given for it, there being no Windows process to end;
// the way back is then checked as on Windows.
Result<std::string> SmokeRun::engineProcessEnds(const std::string& kind) {
  if (options_.endEngineProcess.empty()) {
    return skip("no --end-engine-process given: the engine's processes run outside Wine");
  }
  const std::string command = options_.endEngineProcess + " " + kind;
  if (auto failed = startDetached(command)) return *failed;
  std::string restarted;
  if (kind == "browser") {
    auto again = restart();
    if (!again) return Error{"after the engine's browser process ended: " + again.error().text};
    countLostWithBrowser();
    restarted = again.value() + " showing ";
  } else {
    restarted = "process " + std::to_string(player_.processId) + " showed ";
  }
  auto again = pageLoadedAgain();
  if (!again) return Error{"the page did not come back: " + again.error().text};
  return "ended the engine's " + kind + " process (" + command + "); " + restarted + again.value();
}

// A start while nothing serves the page (at log-on, before the network):
// the browser's own no-connection status reaches the program, which says
// so in the caption; once the server listens, the next retry brings the
// page.
Result<std::string> SmokeRun::offlineStart() {
  if (options_.pageServer.empty() && (!underWine() || engineStandIn())) {
    return skip("no --page-server given: the driver cannot take the page away");
  }
  pageServer_.stop();
  if (auto started = startPlayer(); !started) return started.error();
  const std::string offline = player::offlineCaption(player::settings::displayName());
  if (auto caption = captionShown(offline); !caption) return Error{"offline caption " + caption.error().text};
  const auto offlineAt = Clock::now();
  if (!options_.pageServer.empty()) {
    if (auto failed = pageServer_.start(options_.pageServer)) return *failed;
  }
  auto arrived = underWine() && !engineStandIn() ? captionBack() : pageLoadedAgain();
  if (!arrived) return Error{"the page did not arrive after the server came up: " + arrived.error().text};
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - offlineAt);
  return "\"" + offline + "\" while nothing served the page; " + arrived.value() + " " +
         std::to_string(took.count()) + " s after";
}

// Under the stand-in the page's load plan fails the first load and lets
// the retry through; its page sets no caption, so the caption comes back
// to the name alone.
Result<std::string> SmokeRun::captionBack() {
  const std::string name(player::settings::displayName());
  const auto back =
      reachedWhilePlayerRuns([&] { return IsWindow(player_.window) && captionOf(player_.window) == name; });
  if (!back) return back.error();
  if (!back.value()) return Error{"the caption stays as it was; captions seen: " + captionsSeen()};
  return "\"" + name + "\"";
}

// The signed edition's player address (https://dev.localhost) answered by
// a redirect to another https origin (localhost, the same port): the
// program's own load lands there, and the page there reaches the program
// from its first use, showing where it landed and its version; a frame of
// another origin inside it gets no script object, and a request it posts no
// answer. The page of the signed install shows both before it asks for its
// updates.
Result<std::string> SmokeRun::redirectedPage() {
  if (!signedEditionsGiven()) return skip("no --updates (with --redirect-server) given");
  const std::string landed = "origem https://localhost:" + std::to_string(SMOKE_PAGE_PORT + 1) + ", versão ";
  auto bridge = captionStartingWith(caption(landed));
  if (!bridge) return Error{"the page on the redirect's origin: " + bridge.error().text};
  auto frame = captionShown(caption("quadro: sem KAMBRULApp, sem resposta"));
  if (!frame) return Error{"the foreign frame: " + frame.error().text};
  return bridge.value() + ", then " + frame.value();
}
}  // namespace smoke
