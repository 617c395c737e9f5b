// Starts the test edition as a listener would and checks from outside, step
// by step, what it does: self-install, the installed copy's window and its
// browser control, the caption's theme, the mute button, the page's captions
// (now playing, a sound started unasked, a refused update), a restart that
// loads the page again, the page back after its renderer or its browser
// process ended, the single-copy message, closing, a start while the page
// cannot be reached, a page reached through a redirect to https with a
// frame of another origin in it, and a signed edition updated from its own
// signer but not from another. One line per step; the first failure ends the
// run with exit code 1 and names its step. Every process the test edition
// starts is followed from its start, so a player that dies is reported with
// its exit code at once. Each step is one function that waits, within its
// limit, on what it checks or on the next start or end of a process.
//
//   smoke_driver.exe [--timeout <seconds>] [--keep] [--page-server <command>]
//                    [--redirect-server <command> [--updates <folder>]] <test edition .exe>
//
// --keep leaves what the test edition installed; after a failure it also
// leaves the test edition running as the failure found it. --page-server
// gives the command that serves the test page: the driver then runs the
// server itself, and stops it for the offline start. Without it the page is
// expected to be served already, and the offline start is not played.
// --redirect-server gives the command that serves the page with /player
// redirected to https://localhost:<page port + 1> (and the signed editions'
// page and updates there); --updates the folder of signed test editions
// (tests/smoke/make_signed_editions.py). Without them those journeys are
// skipped, saying so.
//
// Under Wine the runtime is the tests' stand-in, which runs no page script
// and draws no caption: the steps it cannot play say "skipped under the
// stand-in" and why.
//   smoke_driver.exe --find-runtime
//
// The second form prints the WebView2 Runtime the program would use, found
// by the program's own search, and exits 1 when there is none it can use.
//
// The driver is linked with the test edition's own settings, so the names,
// paths and captions it expects are the ones that build uses.
#include <windows.h>

#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "base/handles.h"
#include "base/identity.h"
#include "base/portable/path_compare.h"
#include "base/portable/paths.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "browser_processes.h"
#include "install/portable/auto_start_value.h"
#include "install/portable/command_line.h"
#include "install_state.h"
#include "page_server_process.h"
#include "player_processes.h"
#include "process_watch.h"
#include "window/portable/window_texts.h"
#include "window/webview2/runtime_loader.h"
#include "window_checks.h"

namespace smoke {
namespace {

using Clock = std::chrono::steady_clock;
using player::Error;
using player::Result;

struct Options {
  bool findRuntime = false;
  std::string edition;
  std::chrono::seconds timeout{90};
  bool keep = false;
  std::string pageServer;
  std::string redirectServer;
  std::string updates;  // the signed test editions' folder
};

// The texts the test page puts into the caption (tests/smoke/page/player.html
// composes them the same way): on its first load, and on every later one.
std::string pageText() { return "versão " + std::string(player::settings::appVersion()) + ", loja direto"; }
std::string loadText(int load) { return "carga " + std::to_string(load) + ", " + pageText(); }

// The exit code a process ended from outside gets: a crash's, as the
// browser would see a renderer or browser process die.
constexpr UINT kEndedFromOutside = 0xC0000005;
std::string caption(const std::string& text) {
  return player::nowPlayingCaption(player::settings::displayName(), text);
}

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string seconds(std::chrono::seconds limit) { return std::to_string(limit.count()) + " s"; }

// Where the program's own search finds the runtime, or why it finds none.
Result<std::string> runtimeFound() {
  const auto choice = webview2::findInstalledRuntime();
  if (!choice) return choice.error();
  // The client DLL lies three levels below the versioned runtime folder.
  const std::filesystem::path folder = std::filesystem::path(player::toWide(choice.value().clientDll))
                                           .parent_path()
                                           .parent_path()
                                           .parent_path();
  return "WebView2 Runtime " + player::toUtf8(folder.filename().wstring()) + " at " +
         player::toUtf8(folder.wstring());
}

// What a wait's probe gives: nothing yet (wait on), or the outcome that ends
// the wait, a value or a failure.
template <class T>
using Probe = std::function<std::optional<Result<T>>()>;

class SmokeRun {
 public:
  SmokeRun(Options options, std::unique_ptr<ProcessWatch> watch)
      : options_(std::move(options)), watch_(std::move(watch)), pageServer_(SMOKE_PAGE_PORT) {}

  Result<std::string> firstStart() { return firstStartOf(options_.edition); }

  Result<std::string> firstStartOf(const std::string& edition) {
    const auto folder = std::filesystem::temp_directory_path() / L"KAMBRUL smoke" / L"Downloads";
    std::error_code error;
    std::filesystem::remove_all(folder.parent_path(), error);
    std::filesystem::create_directories(folder, error);
    download_ = player::toUtf8((folder / L"RadioKAMBRUL (1).exe").wstring());
    if (!CopyFileW(player::toWide(edition).c_str(), player::toWide(download_).c_str(), FALSE)) {
      return Error{"cannot copy " + edition + " to " + download_ + ": " + player::lastSystemError().text};
    }
    auto started =
        watch_->start(download_, player::quoteArgument(download_), player::toUtf8(folder.wstring()));
    if (!started) return Error{"cannot start " + download_ + ": " + started.error().text};
    const player::UniqueHandle process = std::move(started).value();
    const auto ended = waitFor<DWORD>(options_.timeout, [&]() -> std::optional<Result<DWORD>> {
      DWORD code = 0;
      if (WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.get(), &code))
        return std::nullopt;
      return code;
    });
    if (!ended) {
      return Error{"the copy in the download folder still runs after " + seconds(options_.timeout) +
                   " (no hand-over to an installed copy)"};
    }
    if (ended->value() != 0)
      return Error{"the copy in the download folder ended with " + describeExitCode(ended->value())};
    return "started " + download_ + "; it handed over and ended with exit code 0";
  }

  Result<std::string> installedFile() {
    const std::string installed = player::installedExe();
    const auto same = sameContents(installed, download_);
    if (!same) return same.error();
    if (!same.value()) return Error{installed + " differs from the downloaded file"};
    return installed + " holds the downloaded build";
  }

  Result<std::string> runValueWritten() {
    const std::string expected = player::autoStartCommand(player::installedExe());
    std::optional<std::string> seen;
    const auto found = waitFor<bool>(options_.timeout, [&]() -> std::optional<Result<bool>> {
      seen = runValue();
      if (seen == expected) return true;
      if (auto ended = playerEnded()) return *ended;
      return std::nullopt;
    });
    if (found && !*found) return found->error();
    if (!found) {
      return Error{"HKCU Run value " + player::editionName() + " is " +
                   (seen ? "\"" + *seen + "\"" : "missing") + ", expected " + expected};
    }
    return player::editionName() + " = " + expected;
  }

  Result<std::string> shortcuts() {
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

  Result<std::string> window() {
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
    player_ = found->value();
    process_ = openProcess(player_.processId);
    return "window \"" + player_.caption + "\" of process " + std::to_string(player_.processId) +
           " holds the browser control";
  }

  // Waits until the player window has shown `expected`; every caption seen
  // on the way, also while other steps waited, is kept, so a caption the
  // page held only briefly still counts.
  Result<std::string> captionShown(const std::string& expected) {
    const auto shown = waitFor<bool>(options_.timeout, [&]() -> std::optional<Result<bool>> {
      for (const std::string& seen : captions_) {
        if (seen == expected) return true;
      }
      if (auto ended = playerEnded()) return *ended;
      return std::nullopt;
    });
    if (shown && *shown) return "\"" + expected + "\"";
    if (shown) return shown->error();
    return Error{"not reached within " + seconds(options_.timeout) + ": expected \"" + expected +
                 "\"; captions seen: " + captionsSeen()};
  }

  // Waits for the test page to show that it loaded once more: "carga <n>,
  // ..." with n above the last load seen (the page counts its loads in the
  // browser's storage).
  Result<std::string> pageLoadedAgain() {
    const auto loaded = waitFor<int>(options_.timeout, [&]() -> std::optional<Result<int>> {
      for (const std::string& seen : captions_) {
        for (int load = lastLoad_ + 1; load <= lastLoad_ + 20; ++load) {
          if (seen == caption(loadText(load))) return load;
        }
      }
      if (auto ended = playerEnded()) return *ended;
      return std::nullopt;
    });
    if (!loaded) {
      return Error{"not reached within " + seconds(options_.timeout) + ": expected \"" +
                   caption(loadText(lastLoad_ + 1)) + "\" or a later load; captions seen: " + captionsSeen()};
    }
    if (!*loaded) return loaded->error();
    lastLoad_ = loaded->value();
    return "\"" + caption(loadText(lastLoad_)) + "\"";
  }

  // The renderer of the page ends (ended from outside, as a crash would end
  // it): the program loads the page again in the same process.
  Result<std::string> rendererEnds() {
    const std::vector<DWORD> renderers = browserProcesses(*watch_, BrowserProcessKind::renderer);
    if (renderers.empty()) return Error{"no renderer process of the player's browser is running"};
    for (const DWORD id : renderers) {
      if (auto failed = endProcess(id, kEndedFromOutside)) return *failed;
    }
    auto again = pageLoadedAgain();
    if (!again) return Error{"the page did not come back: " + again.error().text};
    return "ended " + std::to_string(renderers.size()) + " renderer process(es); process " +
           std::to_string(player_.processId) + " showed " + again.value();
  }

  // The browser process itself ends: the program restarts, and the new
  // process shows the page.
  Result<std::string> browserEnds() {
    const std::vector<DWORD> browsers = browserProcesses(*watch_, BrowserProcessKind::browser);
    if (browsers.empty()) return Error{"no browser process of the player is running"};
    for (const DWORD id : browsers) {
      if (auto failed = endProcess(id, kEndedFromOutside)) return *failed;
    }
    auto restarted = restart();
    if (!restarted) return Error{"after the browser process ended: " + restarted.error().text};
    auto again = pageLoadedAgain();
    if (!again) return Error{"the page did not come back: " + again.error().text};
    return "ended browser process " + std::to_string(browsers.front()) + "; " + restarted.value() +
           " showing " + again.value();
  }

  // The browser control, a child window, covers the window's client area
  // exactly (the controller's bounds follow the window).
  Result<std::string> bounds() {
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
  Result<std::string> titleBar() {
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
  Result<std::string> muteButton() {
    for (const char* press : {"mute", "unmute"}) {
      if (auto failed = pressMuteButton(player_.window))
        return Error{std::string(press) + ": " + failed->text};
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
  Result<std::string> singleCopy() {
    const std::string installed = player::installedExe();
    auto started = watch_->start(installed, player::quoteArgument(installed), player::installDir());
    if (!started) return Error{"cannot start " + installed + ": " + started.error().text};
    const player::UniqueHandle second = std::move(started).value();
    const DWORD secondId = GetProcessId(second.get());
    const auto message =
        waitFor<PlayerWindow>(options_.timeout, [&]() -> std::optional<Result<PlayerWindow>> {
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
    if (text != expected)
      return Error{"the second copy says \"" + text + "\", expected \"" + expected + "\""};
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
  Result<std::string> close() {
    PostMessageW(player_.window, WM_CLOSE, 0, 0);
    const auto ended = waitFor<DWORD>(options_.timeout, [&]() -> std::optional<Result<DWORD>> {
      if (auto code = exitCodeOf(process_)) return *code;
      return std::nullopt;
    });
    if (!ended) return Error{"process " + std::to_string(player_.processId) + " still runs after WM_CLOSE"};
    if (ended->value() != 0) return Error{"the player ended with " + describeExitCode(ended->value())};
    return "process " + std::to_string(player_.processId) + " ended with exit code 0";
  }

  // A start while nothing serves the page (at log-on, before the network):
  // the browser's own no-connection status reaches the program, which says
  // so in the caption; once the server listens, the next retry brings the
  // page.
  Result<std::string> offlineStart() {
    if (options_.pageServer.empty() && !underWine()) {
      return skip("no --page-server given: the driver cannot take the page away");
    }
    pageServer_.stop();
    if (auto started = startPlayer(); !started) return started.error();
    const std::string offline = player::offlineCaption(player::settings::displayName());
    if (auto caption = captionShown(offline); !caption)
      return Error{"offline caption " + caption.error().text};
    const auto offlineAt = Clock::now();
    if (!options_.pageServer.empty()) {
      if (auto failed = pageServer_.start(options_.pageServer)) return *failed;
    }
    auto arrived = underWine() ? captionBack() : pageLoadedAgain();
    if (!arrived) return Error{"the page did not arrive after the server came up: " + arrived.error().text};
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - offlineAt);
    return "\"" + offline + "\" while nothing served the page; " + arrived.value() + " " +
           std::to_string(took.count()) + " s after";
  }

  // A signed test edition installed afresh from a download folder, its page
  // served over https: the start of the update journey.
  Result<std::string> signedInstall() {
    if (options_.updates.empty() || options_.redirectServer.empty()) {
      return skip("no --updates (with --redirect-server) given");
    }
    closeAll(player::installedExe(), std::chrono::seconds(10));
    if (const auto left = removeInstallation(); !left.empty())
      return Error{"could not remove " + left.front()};
    player_ = PlayerWindow{};
    process_.reset();
    captions_.clear();
    if (auto served = serve(options_.redirectServer); !served) return served.error();
    auto installed = firstStartOf(signedEdition("installed.exe"));
    if (!installed) return installed.error();
    auto shown = window();
    if (!shown) return shown.error();
    auto same = sameContents(player::installedExe(), signedEdition("installed.exe"));
    if (!same || !same.value()) return Error{player::installedExe() + " is not the signed edition"};
    return "the edition signed by \"Station A\" installed; " + shown.value();
  }

  // The page asks for an update signed by another signer: refused, and the
  // installed program stays as it was.
  Result<std::string> otherSignerRefused() {
    if (options_.updates.empty() || options_.redirectServer.empty())
      return skip("no signed edition installed");
    auto refused = captionShown(caption("atualização: assinatura inválida"));
    if (!refused) return refused.error();
    auto same = sameContents(player::installedExe(), signedEdition("installed.exe"));
    if (!same) return same.error();
    if (!same.value()) return Error{player::installedExe() + " changed although the update was refused"};
    return refused.value() + "; " + player::installedExe() + " unchanged";
  }

  // Then for one from its own signer: installed, the program restarts into
  // it, and the new build reports its version.
  Result<std::string> signedUpdate() {
    if (options_.updates.empty() || options_.redirectServer.empty())
      return skip("no signed edition installed");
    auto restarted = restart();
    if (!restarted) return restarted.error();
    auto same = sameContents(player::installedExe(), signedEdition("same-signer.exe"));
    if (!same) return same.error();
    if (!same.value()) return Error{player::installedExe() + " is not the same signer's new build"};
    auto reported = captionShown(caption("versão " + newVersion() + " instalada"));
    if (!reported) return reported.error();
    return restarted.value() + "; " + player::installedExe() + " is the new build, which shows " +
           reported.value();
  }

  // Starts the installed copy as a listener does and waits for its window,
  // which the next steps look at.
  Result<std::string> startPlayer() {
    const std::string installed = player::installedExe();
    auto started = watch_->start(installed, player::quoteArgument(installed), player::installDir());
    if (!started) return Error{"cannot start " + installed + ": " + started.error().text};
    const player::UniqueHandle process = std::move(started).value();
    const DWORD id = GetProcessId(process.get());
    const auto shown = waitFor<PlayerWindow>(options_.timeout, [&]() -> std::optional<Result<PlayerWindow>> {
      for (const PlayerWindow& candidate : windowsOf(installed)) {
        if (candidate.processId == id && !candidate.isDialog) return candidate;
      }
      if (auto code = exitCodeOf(process)) return Error{"the player ended with " + describeExitCode(*code)};
      return std::nullopt;
    });
    if (!shown) return Error{"no window of the player within " + seconds(options_.timeout)};
    if (!*shown) return shown->error();
    player_ = shown->value();
    process_ = openProcess(id);
    captions_.clear();
    return "process " + std::to_string(id);
  }

  // Under the stand-in the page's load plan fails the first load and lets
  // the retry through; its page sets no caption, so the caption comes back
  // to the name alone.
  Result<std::string> captionBack() {
    const std::string name(player::settings::displayName());
    const auto back = waitFor<bool>(options_.timeout, [&]() -> std::optional<Result<bool>> {
      if (IsWindow(player_.window) && captionOf(player_.window) == name) return true;
      if (auto ended = playerEnded()) return *ended;
      return std::nullopt;
    });
    if (!back) return Error{"the caption stays as it was; captions seen: " + captionsSeen()};
    if (!*back) return back->error();
    return "\"" + name + "\"";
  }

  // Starts the page server when the driver runs it, and waits until it
  // listens.
  Result<std::string> pageServed() {
    if (options_.pageServer.empty()) return skip("the page is served from outside the driver");
    return serve(options_.pageServer);
  }

  // The player's address answered by a redirect to another loopback https
  // origin: the program's own load lands there, and the page there still
  // reaches the program; a frame of another origin inside it gets no script
  // object, and a request it posts no answer.
  Result<std::string> redirectedPage() {
    if (options_.redirectServer.empty()) return skip("no --redirect-server given");
    if (auto closed = close(); !closed) return Error{"closing the player first: " + closed.error().text};
    if (auto served = serve(options_.redirectServer); !served) return served.error();
    if (auto started = startPlayer(); !started) return started.error();
    const std::string landed =
        "origem https://localhost:" + std::to_string(SMOKE_PAGE_PORT + 1) + ", " + pageText();
    auto bridge = captionShown(caption(landed));
    if (!bridge) return Error{"the page on the redirect's origin: " + bridge.error().text};
    auto frame = captionShown(caption("quadro: sem KAMBRULApp, sem resposta"));
    if (!frame) return Error{"the foreign frame: " + frame.error().text};
    return bridge.value() + ", then " + frame.value();
  }

  // Starts the page server with `commandLine` and waits until it listens.
  Result<std::string> serve(const std::string& commandLine) {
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

  // Set by a step that could not be played here, with the reason.
  std::optional<std::string> takeSkip() { return std::exchange(skipped_, std::nullopt); }

  Result<std::string> restart() {
    const DWORD oldProcess = player_.processId;
    const WatchedProcess* before = watch_->latestOf(player::installedExe());
    const DWORD lastBefore = before ? before->id : 0;
    const auto ended = waitFor<DWORD>(options_.timeout, [&]() -> std::optional<Result<DWORD>> {
      DWORD code = 0;
      if (!process_ || WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0 ||
          !GetExitCodeProcess(process_.get(), &code))
        return std::nullopt;
      return code;
    });
    if (!ended)
      return Error{"process " + std::to_string(oldProcess) + " still runs after " +
                   seconds(options_.timeout)};
    if (ended->value() != 0) return Error{"the old process ended with " + describeExitCode(ended->value())};
    const auto next = waitFor<PlayerWindow>(options_.timeout, [&]() -> std::optional<Result<PlayerWindow>> {
      for (const PlayerWindow& candidate : windowsOf(player::installedExe())) {
        if (!candidate.isDialog && candidate.processId != oldProcess) return candidate;
      }
      const WatchedProcess* latest = watch_->latestOf(player::installedExe());
      if (latest && latest->id != oldProcess && latest->id != lastBefore && latest->exitCode)
        return died(*latest);
      return std::nullopt;
    });
    if (!next)
      return Error{"no new window of " + player::installedExe() + " within " + seconds(options_.timeout)};
    if (!*next) return next->error();
    player_ = next->value();
    process_ = openProcess(player_.processId);
    captions_.clear();
    return "process " + std::to_string(oldProcess) + " ended with exit code 0; process " +
           std::to_string(player_.processId) + " shows a window";
  }

  // Leaves the computer (or the next run) as before: closes the test edition
  // and removes what it installed. With --keep nothing is removed, and after
  // a failure the test edition also stays as the failure found it.
  void cleanUp(bool failed) {
    if (options_.keep) {
      if (!failed) closeAll(player::installedExe(), std::chrono::seconds(10));
      say("kept    " + player::installDir() + (failed ? " and the running test edition" : ""));
      return;
    }
    closeAll(player::installedExe(), std::chrono::seconds(10));
    std::vector<std::string> left = removeInstallation();
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / L"KAMBRUL smoke", error);
    for (const std::string& what : left) say("note    could not remove " + what);
  }

 private:
  // Runs `probe` now and again after every start or end of a process in the
  // run, and at least every 50 ms (windows and files change without one),
  // until it gives an outcome or `limit` has passed.
  template <class T>
  std::optional<Result<T>> waitFor(std::chrono::seconds limit, const Probe<T>& probe) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      watch_->waitForEvent(std::chrono::milliseconds(0));
      noteCaption();
      if (auto outcome = probe()) return outcome;
      if (Clock::now() >= deadline) return std::nullopt;
      watch_->waitForEvent(std::chrono::milliseconds(50));
    }
  }

  static Error died(const WatchedProcess& process) {
    return Error{"the installed copy (process " + std::to_string(process.id) + ") ended with " +
                 describeExitCode(*process.exitCode)};
  }

  std::string signedEdition(const char* name) const {
    return player::toUtf8((std::filesystem::path(player::toWide(options_.updates)) / name).wstring());
  }

  // The same signer's build's version, as make_signed_editions.py wrote it.
  std::string newVersion() const {
    std::string text;
    if (FILE* file = _wfopen(player::toWide(signedEdition("same-signer.version")).c_str(), L"rb")) {
      char buffer[64] = {};
      text.assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, file));
      std::fclose(file);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  // Keeps the player window's caption when it changed: the page's captions
  // are seen while any step waits.
  void noteCaption() {
    if (!player_.window || !IsWindow(player_.window)) return;
    const std::string now = captionOf(player_.window);
    if (captions_.empty() || captions_.back() != now) captions_.push_back(now);
  }

  std::string captionsSeen() const {
    std::string seen;
    for (const std::string& text : captions_) seen += (seen.empty() ? "\"" : ", \"") + text + "\"";
    return seen.empty() ? "none (window gone)" : seen;
  }

  Result<std::string> skip(std::string why) {
    skipped_ = std::move(why);
    return std::string();
  }

  static std::optional<DWORD> exitCodeOf(const player::UniqueHandle& process) {
    DWORD code = 0;
    if (!process || WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &code))
      return std::nullopt;
    return code;
  }

  // The player once it has ended: the process whose window the steps look
  // at, or before there is one, the installed copy's last process.
  std::optional<Error> playerEnded() const {
    if (process_) {
      if (auto code = exitCodeOf(process_)) {
        return Error{"the installed copy (process " + std::to_string(player_.processId) + ") ended with " +
                     describeExitCode(*code)};
      }
      return std::nullopt;
    }
    const WatchedProcess* latest = watch_->latestOf(player::installedExe());
    if (latest && latest->exitCode) return died(*latest);
    return std::nullopt;
  }

  // A message box in place of the player. The runtime question while the
  // program's own search finds a runtime means the runtime was there but
  // would not start: its export missing, or creation refused.
  static Error messageInstead(HWND dialog) {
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

  Options options_;
  std::unique_ptr<ProcessWatch> watch_;
  std::string download_;
  PlayerWindow player_;
  player::UniqueHandle process_;
  std::vector<std::string> captions_;
  int lastLoad_ = 1;  // the test page's loads seen so far
  PageServer pageServer_;
  std::optional<std::string> skipped_;
};

std::optional<Options> parse(int argc, wchar_t** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--timeout" && i + 1 < argc) {
      options.timeout = std::chrono::seconds(std::wcstol(argv[++i], nullptr, 10));
    } else if (arg == L"--find-runtime" && argc == 2) {
      options.findRuntime = true;
      return options;
    } else if (arg == L"--keep") {
      options.keep = true;
    } else if (arg == L"--page-server" && i + 1 < argc) {
      options.pageServer = player::toUtf8(argv[++i]);
    } else if (arg == L"--redirect-server" && i + 1 < argc) {
      options.redirectServer = player::toUtf8(argv[++i]);
    } else if (arg == L"--updates" && i + 1 < argc) {
      options.updates = player::toUtf8(std::filesystem::absolute(argv[++i]).wstring());
    } else if (options.edition.empty() && !arg.starts_with(L"--")) {
      options.edition = player::toUtf8(std::filesystem::absolute(arg).wstring());
    } else {
      return std::nullopt;
    }
  }
  if (options.edition.empty() || options.timeout.count() <= 0) return std::nullopt;
  return options;
}

int findRuntime() {
  const auto runtime = runtimeFound();
  if (!runtime) {
    say("no WebView2 Runtime the program can use: " + runtime.error().text);
    return 1;
  }
  say(runtime.value());
  return 0;
}

int run(const Options& options) {
  auto watch = ProcessWatch::create();
  if (!watch) {
    say("FAIL    start: cannot follow the test edition's processes: " + watch.error().text);
    return 1;
  }
  SmokeRun smoke(options, std::move(watch).value());
  // Start from where a listener starts: nothing of this edition installed.
  closeAll(player::installedExe(), std::chrono::seconds(10));
  for (const std::string& what : removeInstallation()) say("note    could not remove " + what);

  // The stand-in runs no page script: what only the page's script shows is
  // not played there.
  const char* const noScript = "it runs no page script";
  const char* const noBrowserProcesses = "it starts no browser processes to end";
  struct Step {
    const char* name;
    std::function<Result<std::string>()> run;
    const char* notUnderStandIn = nullptr;  // why the stand-in cannot play it
  };
  const std::vector<Step> steps = {
      {"page served", [&] { return smoke.pageServed(); }},
      {"first start", [&] { return smoke.firstStart(); }},
      {"installed file", [&] { return smoke.installedFile(); }},
      {"log-on start", [&] { return smoke.runValueWritten(); }},
      {"shortcuts", [&] { return smoke.shortcuts(); }},
      {"window", [&] { return smoke.window(); }},
      {"bounds", [&] { return smoke.bounds(); }},
      {"title bar", [&] { return smoke.titleBar(); }, "Wine's DWM keeps no window attribute"},
      {"mute button", [&] { return smoke.muteButton(); }},
      {"caption", [&] { return smoke.captionShown(caption(pageText())); }, noScript},
      {"autoplay sound", [&] { return smoke.captionShown(caption("som: tocando")); }, noScript},
      {"update refused", [&] { return smoke.captionShown(caption("atualização: endereço inválido")); },
       noScript},
      {"restart", [&] { return smoke.restart(); }, noScript},
      {"page again", [&] { return smoke.pageLoadedAgain(); }, noScript},
      {"renderer ends", [&] { return smoke.rendererEnds(); }, noBrowserProcesses},
      {"browser ends", [&] { return smoke.browserEnds(); }, noBrowserProcesses},
      {"single copy", [&] { return smoke.singleCopy(); }},
      {"close", [&] { return smoke.close(); }},
      {"offline start", [&] { return smoke.offlineStart(); }},
      {"redirected page", [&] { return smoke.redirectedPage(); }, noScript},
      {"signed install", [&] { return smoke.signedInstall(); }, noScript},
      {"other signer refused", [&] { return smoke.otherSignerRefused(); }, noScript},
      {"signed update", [&] { return smoke.signedUpdate(); }, noScript},
  };
  const bool standIn = underWine();
  for (const Step& step : steps) {
    if (standIn && step.notUnderStandIn) {
      say(std::string("skipped ") + step.name + ": skipped under the stand-in: " + step.notUnderStandIn);
      continue;
    }
    const Result<std::string> outcome = step.run();
    if (!outcome) {
      say(std::string("FAIL    ") + step.name + ": " + outcome.error().text);
      smoke.cleanUp(true);
      return 1;
    }
    if (auto why = smoke.takeSkip()) {
      say(std::string("skipped ") + step.name + ": " + *why);
      continue;
    }
    say(std::string("ok      ") + step.name + ": " + outcome.value());
  }
  smoke.cleanUp(false);
  say("passed  every step");
  return 0;
}

}  // namespace
}  // namespace smoke

int wmain(int argc, wchar_t** argv) {
  const auto options = smoke::parse(argc, argv);
  if (options && options->findRuntime) return smoke::findRuntime();
  if (!options) {
    std::fputs(
        "usage: smoke_driver.exe [--timeout <seconds>] [--keep] [--page-server <command>]\n"
        "                        [--redirect-server <command> [--updates <folder>]] <test edition .exe>\n"
        "       smoke_driver.exe --find-runtime\n",
        stderr);
    return 2;
  }
  // Shortcuts are read through the shell's COM objects.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  const int code = smoke::run(*options);
  CoUninitialize();
  return code;
}
