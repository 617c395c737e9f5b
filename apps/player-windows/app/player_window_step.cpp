#include "app/player_window_step.h"

#include <windows.h>

#include <string>
#include <tuple>

#include "app/page_bridge.h"
#include "base/build_settings.h"
#include "base/identity.h"
#include "base/message_box.h"
#include "base/portable/paths.h"
#include "base/process_end.h"
#include "base/system_procedures.h"
#include "base/wide_text.h"
#include "install/launcher.h"
#include "install/restart.h"
#include "window/player_window.h"

namespace player {
namespace {

// The switches that keep the page at full speed while the window is
// minimised or covered.
constexpr char kBrowserArguments[] =
    "--autoplay-policy=no-user-gesture-required --disable-background-timer-throttling "
    "--disable-renderer-backgrounding --disable-backgrounding-occluded-windows";
static_assert(sizeof(kBrowserArguments) - 1 == 154);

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
  // Inherited by every process started later; a failure leaves the browser
  // without the switches.
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", toWide(kBrowserArguments).c_str());

  PlayerWindowSettings settings;
  settings.userDataFolder = userDataDirFor(installDir());
  settings.title = std::string(settings::displayName());
  std::unique_ptr<PlayerWindow> window = PlayerWindow::create(settings);
  // No window: nothing can be shown, and the runtime is not what is missing,
  // so its download is not offered.
  if (!window) endProcess(ExitCode::browserFailed);
  if (!window->hasBrowser()) {
    offerRuntimeDownload();
    return;
  }
  CloseOnReturn closeOnReturn(*window);

  setupPageBridge(*window);
  // The browser process is gone with the whole control: a new process makes
  // a fresh one. A failed restart leaves the window as it is.
  window->setBrowserGoneHandler([] { std::ignore = restart(); });

  // The page is asked for before the window takes its show state: the
  // browser loads it meanwhile, and maximising (a resize and a repaint, tens
  // of milliseconds) then delays nothing. The control follows the new size.
  window->loadPage(std::string(settings::playerURL()));
  system::showWindow(window->nativeHandle(), SW_MAXIMIZE);
  if (flags.autoStart) system::showWindow(window->nativeHandle(), SW_MINIMIZE);
  window->runMessageLoop();
}

}  // namespace player
