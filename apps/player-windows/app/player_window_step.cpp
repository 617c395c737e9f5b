#include "app/player_window_step.h"

#include <windows.h>

#include <string>
#include <tuple>

#include "app/lifecycle.h"
#include "app/page_bridge.h"
#include "base/build_settings.h"
#include "base/debugger_report.h"
#include "base/identity.h"
#include "base/message_box.h"
#include "base/portable/paths.h"
#include "base/process_end.h"
#include "install/launcher.h"
#include "update/self_update.h"
#include "window/player_window.h"
#include "window/recovery_budget.h"

namespace player {
namespace {

// The switches that keep the page at full speed while the window is
// minimised or covered.
constexpr char kBrowserArguments[] =
    "--autoplay-policy=no-user-gesture-required --disable-background-timer-throttling "
    "--disable-renderer-backgrounding --disable-backgrounding-occluded-windows";

// How long a restart into a new engine waits for the old browser process
// to end: well within the new copy's wait at the single-copy guard.
constexpr unsigned long kBrowserEndWaitMs = 10000;

constexpr char kRuntimeDownloadHost[] = "go.microsoft.com";
constexpr char kWebView2MissingText[] =
    "Para tocar a rádio, o Windows precisa do Microsoft Edge WebView2 (gratuito).\n\n"
    "Quer abrir a página para instalar agora?";

std::string runtimeDownloadPage() {
  return std::string("https://") + kRuntimeDownloadHost + "/fwlink/p/?LinkId=2124703";
}

// No runtime: offer Microsoft's download page in the default browser.
void offerRuntimeDownload() {
  if (msgBox(kWebView2MissingText, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return;
  std::ignore =
      startProgram("rundll32", {"url.dll,FileProtocolHandler", runtimeDownloadPage()});  // passed over
}

// requestClose on every way out of the step.
class CloseOnReturn {
 public:
  explicit CloseOnReturn(PlayerWindow& window) : window_(window) {}
  ~CloseOnReturn() { window_.requestClose(); }
  CloseOnReturn(const CloseOnReturn&) = delete;
  CloseOnReturn& operator=(const CloseOnReturn&) = delete;

 private:
  PlayerWindow& window_;
};

}  // namespace

void runPlayerWindow(const LaunchFlags& flags) {
  PlayerWindowSettings settings;
  settings.userDataFolder = userDataDirFor(installDir());
  settings.browserArguments = kBrowserArguments;
  settings.title = std::string(settings::displayName());
  settings.startMinimised = flags.minimised;
  RecoveryBudget recoveries = inheritedRecoveryBudget();
  PlayerWindowStart start = PlayerWindow::create(settings, recoveries);
  switch (start.outcome) {
    case PlayerWindowStart::Outcome::ready: break;
    case PlayerWindowStart::Outcome::noRuntime: offerRuntimeDownload(); return;
    case PlayerWindowStart::Outcome::closedBeforeReady: return;  // an ordinary way out
    case PlayerWindowStart::Outcome::noWindow:
      // Nothing can be shown, and the runtime is not what is missing, so
      // its download is not offered.
      reportToDebugger("a janela não pôde ser criada");
      endProcess(ExitCode::browserFailed);
    case PlayerWindowStart::Outcome::browserFailed:
      reportToDebugger(start.failure);
      endProcess(ExitCode::browserFailed);
  }
  PlayerWindow& window = *start.window;
  CloseOnReturn closeOnReturn(window);
  // Stopped before the window goes (it hands its work to the window's
  // queue): closing the window during a download cancels it.
  UpdateWorker updates;

  setupPageBridge(window, recoveries, updates);
  // The browser process is gone with the whole control: a new process makes
  // a fresh one, later, from the queue, as the runtime is still inside its
  // event. A download under way is dropped first, its file with it. A failed
  // restart leaves the window as it is.
  window.page().setBrowserGoneHandler([&window, &recoveries, &updates] {
    window.tasks().queue([&recoveries, &updates] {
      updates.stop();
      if (MaybeError failed = restartProgram(recoveries))
        reportToDebugger("o reinício falhou: " + failed->text);
    });
  });

  // A newer browser engine: restarted into at a quiet moment, unasked, and
  // the page is told nothing. Later, from the queue, as a restart ends the
  // process and the window may be inside the runtime's event.
  window.engineRestart().setRestartHandler([&window, &recoveries, &updates](bool minimised) {
    window.tasks().queue([&window, &recoveries, &updates, minimised] {
      // Asked again: an update the page began after the decision must not be
      // cut short. The restart waits for its end.
      if (updates.running()) return window.engineRestart().putOff();
      // A new copy started while this browser process lives would attach to
      // it, old engine and all: it goes first.
      window.browser().closeAndAwaitBrowserEnd(kBrowserEndWaitMs);
      if (MaybeError failed = restartProgram(recoveries, minimised))
        reportToDebugger("o reinício para a versão nova do navegador falhou: " + failed->text);
    });
  });
  // Never while an update downloads beside the window: it ends in a restart
  // of its own, into the new build.
  window.engineRestart().setUpdateRunningQuery([&updates] { return updates.running(); });

  // The page is asked for before the window takes its show state: the
  // browser loads it meanwhile, and maximising (a resize and a repaint, tens
  // of milliseconds) then delays nothing. The control follows the new size.
  window.page().loadPage(std::string(settings::playerURL()));
  if (!flags.minimised) ShowWindow(window.nativeHandle(), SW_MAXIMIZE);
  if (flags.autoStart) ShowWindow(window.nativeHandle(), SW_MINIMIZE);
  window.runMessageLoop();
  // An update whose exchange could not go back either left no program at
  // its place: one more try before this process, the last to know, ends.
  if (Result<std::string> exe = runningExePath(); exe.ok()) {
    if (MaybeError failed = putBackPreviousBuild(exe.value()))
      reportToDebugger("o programa anterior não voltou ao lugar: " + failed->text);
  }
}

}  // namespace player
