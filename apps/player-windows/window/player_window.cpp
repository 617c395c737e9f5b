#include "window/player_window.h"

#include <objbase.h>

#include <algorithm>
#include <utility>

#include "base/process_end.h"
#include "base/wide_text.h"
#include "bridge/portable/page_scripts.h"
#include "window/webview2/com_callback.h"
#include "window/webview2/runtime_loader.h"
#include "window/webview2/runtime_text.h"

namespace player {
namespace {

using namespace webview2;

constexpr wchar_t kWindowClass[] = L"webview";
// Wakes the window to run queued tasks. Posted to the window, not the thread:
// modal loops (moving or sizing the window, a message box, a page's alert)
// dispatch window messages but discard thread messages.
constexpr UINT kRunTasks = WM_APP;

// A failure the runtime reports after it accepted the request: the program
// cannot go on without its control, and there is nothing useful to tell.
[[noreturn]] void endWithBrowserFailure() { endProcess(ExitCode::browserFailed); }

}  // namespace

PlayerWindow::PlayerWindow(const PlayerWindowSettings& settings)
    : autoFocus_(settings.autoFocus), recoveries_(inheritedRecoveries()) {}

PlayerWindow::~PlayerWindow() {
  // The procedure must stop finding us before the window goes.
  if (window_ && IsWindow(window_.get())) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
  if (controller_) controller_->Close(controller_.get());
}

std::unique_ptr<PlayerWindow> PlayerWindow::create(const PlayerWindowSettings& settings) {
  std::unique_ptr<PlayerWindow> self(new PlayerWindow(settings));
  if (!self->makeWindow(settings)) return nullptr;

  PlayerWindow* window = self.get();
  MaybeError refused = createEnvironment(settings.userDataFolder, settings.browserArguments,
                                         [window](HRESULT result, ICoreWebView2Environment* environment) {
                                           window->environmentCompleted(result, environment);
                                         });
  if (refused) return self;  // no browser: the empty window stays behind the fallback question

  self->waitUntilReady();
  self->addStartupScript(std::string(kExternalInvokeScript));
  self->fitControlToWindow();
  self->switchOffSettings(settings.debug);
  return self;
}

bool PlayerWindow::makeWindow(const PlayerWindowSettings& settings) {
  threadId_ = GetCurrentThreadId();
  HMODULE module = nullptr;
  GetModuleHandleExW(0, nullptr, &module);
  // Shared: the handle belongs to the system and is never destroyed.
  auto icon = static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(settings.iconId), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = 0;
  windowClass.lpfnWndProc = &PlayerWindow::windowProcedure;
  windowClass.hInstance = module;
  windowClass.hIcon = icon;
  windowClass.hIconSm = icon;
  // Until the browser control covers it (a second or two on a cold start)
  // the client area shows white, as the page does first, under an arrow:
  // without them it would stay black, or keep whatever was on screen.
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);  // a second registration fails harmlessly

  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (settings.centred) {
    // Floor division: a screen smaller than the window gives negative places.
    auto centre = [](int screen, int size) {
      int difference = screen - size;
      return difference >= 0 ? difference / 2 : -((-difference + 1) / 2);
    };
    x = centre(GetSystemMetrics(SM_CXSCREEN), settings.width);
    y = centre(GetSystemMetrics(SM_CYSCREEN), settings.height);
  }
  window_.reset(CreateWindowExW(0, kWindowClass, toWide(settings.title).c_str(), WS_OVERLAPPEDWINDOW, x, y,
                                settings.width, settings.height, settings.parent, nullptr, module, nullptr));
  if (!window_) return false;
  SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  ShowWindow(window_.get(), SW_SHOW);
  UpdateWindow(window_.get());
  SetFocus(window_.get());
  return true;
}

void PlayerWindow::waitUntilReady() {
  MSG message;
  while (!ready_) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
      // The window was closed before the control was ready: nothing is left
      // to show, and closing the window is an ordinary way out.
      endProcess(ExitCode::ordinary);
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void PlayerWindow::environmentCompleted(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || environment == nullptr) endWithBrowserFailure();
  environment_ = ComRef<ICoreWebView2Environment>::borrow(environment);
  auto handler =
      ControllerCompletedCallback::create(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                          [this](HRESULT created, ICoreWebView2Controller* controller) {
                                            controllerCompleted(created, controller);
                                            return S_OK;
                                          });
  if (FAILED(environment_->CreateCoreWebView2Controller(environment_.get(), window_.get(), handler.get()))) {
    endWithBrowserFailure();
  }
}

void PlayerWindow::controllerCompleted(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) endWithBrowserFailure();
  controller_ = ComRef<ICoreWebView2Controller>::borrow(controller);
  if (FAILED(controller_->get_CoreWebView2(controller_.get(), webView_.put())) || !webView_) {
    endWithBrowserFailure();
  }
  subscribeToEvents();
  ready_ = true;
  if (focusPending_) controller_->MoveFocus(controller_.get(), COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void PlayerWindow::subscribeToEvents() {
  // The tokens are not kept: the handlers live as long as the control.
  EventRegistrationToken token{};
  auto messages = WebMessageReceivedCallback::create(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        webMessageReceived(args);
        return S_OK;
      });
  webView_->add_WebMessageReceived(webView_.get(), messages.get(), &token);

  // The runtime decides as it would without a handler.
  auto permissions = PermissionRequestedCallback::create(
      IID_ICoreWebView2PermissionRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        return args->lpVtbl->put_State(args, COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
      });
  webView_->add_PermissionRequested(webView_.get(), permissions.get(), &token);

  // No resource filter is registered, so this one never fires.
  auto resources = WebResourceRequestedCallback::create(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) { return S_OK; });
  webView_->add_WebResourceRequested(webView_.get(), resources.get(), &token);

  // Navigation events keep the player page loaded and tell where our own
  // load of it landed.
  auto starting = NavigationStartingCallback::create(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        navigationStarting(args);
        return S_OK;
      });
  webView_->add_NavigationStarting(webView_.get(), starting.get(), &token);
  auto loading =
      ContentLoadingCallback::create(IID_ICoreWebView2ContentLoadingEventHandler,
                                     [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                                       contentLoading(args);
                                       return S_OK;
                                     });
  webView_->add_ContentLoading(webView_.get(), loading.get(), &token);
  auto navigations = NavigationCompletedCallback::create(
      IID_ICoreWebView2NavigationCompletedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        navigationCompleted(args);
        return S_OK;
      });
  webView_->add_NavigationCompleted(webView_.get(), navigations.get(), &token);
  auto failures =
      ProcessFailedCallback::create(IID_ICoreWebView2ProcessFailedEventHandler,
                                    [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                      processFailed(args);
                                      return S_OK;
                                    });
  webView_->add_ProcessFailed(webView_.get(), failures.get(), &token);

  // Keys keep the browser's own meaning: nothing is marked handled.
  auto keys = AcceleratorKeyPressedCallback::create(
      IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
      [](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*) { return S_OK; });
  controller_->add_AcceleratorKeyPressed(controller_.get(), keys.get(), &token);
}

void PlayerWindow::webMessageReceived(ICoreWebView2WebMessageReceivedEventArgs* args) {
  RuntimeText text;
  // A message that is not a string has no text to hand over.
  if (FAILED(args->lpVtbl->TryGetWebMessageAsString(args, text.put())) || text.get() == nullptr) return;
  RuntimeText source;
  args->lpVtbl->get_Source(args, source.put());
  // Each UTF-16 unit is at least one UTF-8 byte: a message this long is
  // dropped by the handler anyway, so it is not even converted.
  const bool tooLong = wcslen(text.get()) > kMaxBridgeMessageBytes;
  if (messageHandler_ && !tooLong) messageHandler_(text.utf8(), source.utf8());
  if (webView_) webView_->PostWebMessageAsString(webView_.get(), text.get());
}

void PlayerWindow::fitControlToWindow() {
  RECT bounds{};
  GetClientRect(window_.get(), &bounds);
  controller_->put_Bounds(controller_.get(), bounds);
}

void PlayerWindow::switchOffSettings(bool debug) {
  ComRef<ICoreWebView2Settings> settings;
  if (FAILED(webView_->get_Settings(webView_.get(), settings.put())) || !settings) endWithBrowserFailure();
  if (FAILED(settings->put_AreDefaultContextMenusEnabled(settings.get(), debug ? TRUE : FALSE)) ||
      FAILED(settings->put_AreDevToolsEnabled(settings.get(), debug ? TRUE : FALSE))) {
    endWithBrowserFailure();
  }
}

MaybeError PlayerWindow::bindHostFunction(const std::string& name, HostFunction function) {
  if (!function.call) return Error{"A função \"" + name + "\" não tem como ser chamada."};
  {
    std::lock_guard<SlimLock> guard(lock_);
    auto found = std::find_if(hostFunctions_.begin(), hostFunctions_.end(),
                              [&name](const auto& entry) { return entry.first == name; });
    if (found != hostFunctions_.end())
      found->second = std::move(function);
    else
      hostFunctions_.emplace_back(name, std::move(function));
  }
  addStartupScript(bindingScript(name));
  return std::nullopt;
}

std::optional<HostFunction> PlayerWindow::hostFunction(std::string_view name) const {
  std::lock_guard<SlimLock> guard(lock_);
  auto found = std::find_if(hostFunctions_.begin(), hostFunctions_.end(),
                            [name](const auto& entry) { return entry.first == name; });
  if (found == hostFunctions_.end()) return std::nullopt;
  return found->second;
}

void PlayerWindow::setMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }

void PlayerWindow::addStartupScript(const std::string& script) {
  webView_->AddScriptToExecuteOnDocumentCreated(webView_.get(), toWide(script).c_str(), nullptr);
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

void PlayerWindow::runQueuedTasks() {
  {
    std::lock_guard<SlimLock> guard(lock_);
    for (Task& task : tasks_) taken_.push_back(std::move(task));
    tasks_.clear();
  }
  // A task that enters a modal loop (a message box) lets the next wake-up run
  // in here; that inner run goes on with the tasks taken before its own, so
  // tasks always run in the order queued. Tasks queued meanwhile wait for
  // their own wake-up.
  while (nextTaken_ < taken_.size()) {
    Task task = std::move(taken_[nextTaken_++]);
    task();
  }
  taken_.clear();
  nextTaken_ = 0;
}

void PlayerWindow::queueTask(Task task) {
  {
    std::lock_guard<SlimLock> guard(lock_);
    tasks_.push_back(std::move(task));
  }
  PostMessageW(window_.get(), kRunTasks, 0, 0);
}

void PlayerWindow::setCaption(const std::string& text) {
  // Windows would cut the title at a NUL; a text holding one sets no title.
  std::wstring title = text.find('\0') == std::string::npos ? toWide(text) : std::wstring();
  SetWindowTextW(window_.get(), title.c_str());
}

void PlayerWindow::requestClose() { PostMessageW(window_.get(), WM_CLOSE, 0, 0); }

LRESULT CALLBACK PlayerWindow::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) noexcept {
  auto* self = reinterpret_cast<PlayerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->window_.get() != window)
    return DefWindowProcW(window, message, wParam, lParam);
  return self->handleMessage(message, wParam, lParam);
}

LRESULT PlayerWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  switch (message) {
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) controller_->NotifyParentWindowPositionChanged(controller_.get());
      return 0;
    case WM_SIZE:
      if (controller_) fitControlToWindow();
      return 0;
    case WM_ACTIVATE:
      if (wParam != 0 && autoFocus_) {
        if (controller_) {
          controller_->MoveFocus(controller_.get(), COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        } else {
          focusPending_ = true;
        }
      }
      return 0;
    case WM_CLOSE: DestroyWindow(window_.get()); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_GETMINMAXINFO: return 0;
    case kRunTasks:
      // No exception crosses the window procedure: a task that throws is
      // dropped, the ones behind it run.
      try {
        runQueuedTasks();
      } catch (...) {
      }
      return 0;
    case WM_TIMER:
      if (wParam != kRetryTimer) return DefWindowProcW(window_.get(), message, wParam, lParam);
      retryTimerElapsed();
      return 0;
    case WM_NCLBUTTONDOWN:
      SetFocus(window_.get());
      return DefWindowProcW(window_.get(), message, wParam, lParam);
    default: return DefWindowProcW(window_.get(), message, wParam, lParam);
  }
}

}  // namespace player
