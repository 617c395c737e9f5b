#include "window/player_window.h"

#include <utility>

#include "base/identity.h"
#include "base/wide_text.h"
#include "window/title_bar.h"

namespace player {
namespace {

constexpr int kIconId = 1;  // the program's icon in resources/player.rc.in
// The first size, outer, in physical pixels; the window is then maximised.
constexpr int kFirstWidth = 1024;
constexpr int kFirstHeight = 680;

// Where a window of `size` starts to be centred on `screen`. Floor
// division: a screen smaller than the window gives a negative place.
int centred(int screen, int size) {
  const int difference = screen - size;
  return difference >= 0 ? difference / 2 : -((-difference + 1) / 2);
}

}  // namespace

PlayerWindow::PlayerWindow(const std::string& title, RecoveryBudget& recoveries)
    : caption_(title),
      engineRestart_(recoveries),
      pageBrowser_(window_, browser_),
      page_(pageBrowser_, recoveries),
      browser_(page_) {
  browser_.setPlayerPageCheck(
      [this](const std::string& documentUrl) { return page_.isPlayerPage(documentUrl); });
  page_.setOfflineHandler([this](bool offline) {
    if (caption_.offlineChanged(offline)) showTitle(caption_.shown());
  });
  audio_.setMuteHandler([this](bool muted) { taskbar_.showMuted(muted); });
  audio_.setPlayingHandler([this](bool playing) { engineRestart_.audioChanged(playing); });
  browser_.setNewEngineHandler([this] { engineRestart_.newVersionReady(browser_.engineVersion()); });
}

PlayerWindow::~PlayerWindow() {
  // The procedure must stop finding us before the window goes.
  if (window_ && IsWindow(window_.get())) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

PlayerWindowStart PlayerWindow::create(const PlayerWindowSettings& settings, RecoveryBudget& recoveries) {
  using Outcome = PlayerWindowStart::Outcome;
  std::unique_ptr<PlayerWindow> self(new PlayerWindow(settings.title, recoveries));
  if (!self->makeWindow(settings.title, settings.startMinimised)) return {Outcome::noWindow, nullptr, {}};
  followSystemTheme(self->window_.get());
  self->tasks_.setWindow(self->window_.get());
  self->connectivity_.start(self->window_.get());

  if (MaybeError refused =
          self->browser_.start(settings.userDataFolder, settings.browserArguments, self->window_.get())) {
    // No browser: the empty window stays behind the fallback question.
    return {Outcome::noRuntime, std::move(self), {}};
  }
  if (!self->waitUntilSettled()) return {Outcome::closedBeforeReady, nullptr, {}};
  if (MaybeError failed = self->finishBrowser())
    return {Outcome::browserFailed, nullptr, std::move(failed->text)};
  return {Outcome::ready, std::move(self), {}};
}

MaybeError PlayerWindow::finishBrowser() {
  if (browser_.hasFailed()) return browser_.failure();
  browser_.fitToWindow();
  if (MaybeError failed = browser_.switchOffDeveloperSettings()) return failed;
  if (MaybeError failed = audio_.attach(browser_.webView())) return failed;
  engineRestart_.audioKnown(audio_.canMute());  // the same interface tells both
  setUpTaskbarButton();
  return std::nullopt;
}

bool PlayerWindow::makeWindow(const std::string& title, bool minimised) {
  HMODULE module = nullptr;
  GetModuleHandleExW(0, nullptr, &module);
  // Shared: the handle belongs to the system and is never destroyed.
  auto icon = static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &PlayerWindow::windowProcedure;
  windowClass.hInstance = module;
  windowClass.hIcon = icon;
  windowClass.hIconSm = icon;
  // Until the browser control covers it (a second or two on a cold start)
  // the client area shows white, as the page does first, under an arrow:
  // without them it would stay black, or keep whatever was on screen.
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = kPlayerWindowClass;
  RegisterClassExW(&windowClass);  // a second registration fails harmlessly

  const int x = centred(GetSystemMetrics(SM_CXSCREEN), kFirstWidth);
  const int y = centred(GetSystemMetrics(SM_CYSCREEN), kFirstHeight);
  window_.reset(CreateWindowExW(0, kPlayerWindowClass, toWide(title).c_str(), WS_OVERLAPPEDWINDOW, x, y,
                                kFirstWidth, kFirstHeight, nullptr, nullptr, module, nullptr));
  if (!window_) return false;
  SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  engineRestart_.setWindow(window_.get());
  taskbar_.admitTaskbarMessages(window_.get());

  if (minimised) {
    // Nothing pops up over what the listener is doing; the window opens
    // maximised once restored, as a shown start leaves it.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(window_.get(), &placement);
    placement.flags = WPF_RESTORETOMAXIMIZED;
    placement.showCmd = SW_SHOWMINNOACTIVE;
    SetWindowPlacement(window_.get(), &placement);
    return true;
  }
  ShowWindow(window_.get(), SW_SHOW);
  UpdateWindow(window_.get());
  SetFocus(window_.get());
  return true;
}

bool PlayerWindow::waitUntilSettled() {
  MSG message;
  while (!browser_.ready() && !browser_.hasFailed()) {
    // The window was closed before the control was ready: nothing is left
    // to show.
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

void PlayerWindow::runMessageLoop() {
  MSG message;
  for (;;) {
    GetMessageW(&message, nullptr, 0, 0);
    if (message.message == WM_QUIT) return;
    if (!IsDialogMessageW(GetAncestor(message.hwnd, GA_ROOT), &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void PlayerWindow::setCaption(const std::string& text) {
  if (caption_.pageAsked(text)) showTitle(caption_.shown());
}

void PlayerWindow::showTitle(const std::string& text) {
  // Windows would cut the title at a NUL; a text holding one sets no title.
  std::wstring title = text.find('\0') == std::string::npos ? toWide(text) : std::wstring();
  SetWindowTextW(window_.get(), title.c_str());
}

void PlayerWindow::setUpTaskbarButton() {
  // The mute button needs a runtime that can mute; the progress bar does not.
  if (!taskbarReady_) return;
  taskbar_.setUp(window_.get(), audio_.canMute() ? std::optional<bool>(audio_.muted()) : std::nullopt);
}

void PlayerWindow::sizeChanged(WPARAM kind) {
  browser_.fitToWindow();
  if (kind == SIZE_MINIMIZED) {
    audio_.windowMinimised(true);
    engineRestart_.windowMinimised(true);
  } else if (kind == SIZE_RESTORED || kind == SIZE_MAXIMIZED) {
    audio_.windowMinimised(false);
    engineRestart_.windowMinimised(false);
  }
}

void PlayerWindow::requestClose() { PostMessageW(window_.get(), WM_CLOSE, 0, 0); }

LRESULT CALLBACK PlayerWindow::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) noexcept {
  auto* self = reinterpret_cast<PlayerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->window_.get() != window)
    return DefWindowProcW(window, message, wParam, lParam);
  return self->handleMessage(message, wParam, lParam);
}

// Every part called from here answers without throwing: the work queue
// catches what its tasks throw, and the rest throws nothing it would not
// also throw outside a window procedure (an allocation failing, which ends
// the program through terminate).
LRESULT PlayerWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  switch (message) {
    case WM_MOVE:
    case WM_MOVING: browser_.windowMoved(); return 0;
    case WM_SIZE: sizeChanged(wParam); return 0;
    case WM_ACTIVATE:
      if (wParam != WA_INACTIVE) browser_.moveFocus();
      return 0;
    case WM_CLOSE: DestroyWindow(window_.get()); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_GETMINMAXINFO: return 0;  // no size limits
    case WindowWorkQueue::kWakeUpMessage: tasks_.runQueued(); return 0;
    case ConnectivityWatch::kChangedMessage: page_.connectivityMayBeBack(); return 0;
    case WM_POWERBROADCAST:
      // Back from sleep: the network may be up before the retry's pause ends.
      if (wParam == PBT_APMRESUMEAUTOMATIC) page_.connectivityMayBeBack();
      return TRUE;
    case WM_TIMER:
      if (wParam == EngineRestartWatch::kTimer) {
        engineRestart_.timerElapsed();
        return 0;
      }
      if (wParam != PageKeepingBrowser::kRetryTimer)
        return DefWindowProcW(window_.get(), message, wParam, lParam);
      pageBrowser_.stopTimer();  // one shot
      page_.retryTimerElapsed();
      return 0;
    case WM_NCLBUTTONDOWN:
      // A click on the caption or frame takes the keyboard from the page.
      SetFocus(window_.get());
      return DefWindowProcW(window_.get(), message, wParam, lParam);
    case WM_COMMAND:
      if (!taskbar_.isMuteClick(wParam)) return DefWindowProcW(window_.get(), message, wParam, lParam);
      audio_.toggleMute();
      return 0;
    case WM_SETTINGCHANGE:
      if (announcesThemeChange(lParam)) followSystemTheme(window_.get());
      return DefWindowProcW(window_.get(), message, wParam, lParam);
    default:
      if (message != 0 && message == taskbar_.createdMessage()) {
        // Also after Explorer restarts: the new taskbar gets the button anew.
        taskbarReady_ = true;
        setUpTaskbarButton();
        return 0;
      }
      return DefWindowProcW(window_.get(), message, wParam, lParam);
  }
}

}  // namespace player
