#include "window/browser_control.h"

#include <objbase.h>

#include <cwchar>
#include <utility>

#include "base/debugger_report.h"
#include "base/handles.h"
#include "base/wide_text.h"
#include "bridge/portable/bridge.h"
#include "window/portable/browser_control.h"
#include "window/webview2/com_callback.h"
#include "window/webview2/runtime_loader.h"
#include "window/webview2/runtime_text.h"

namespace player {
namespace {

using namespace webview2;

template <class Source, class Handler>
using AddSlot = HRESULT(STDMETHODCALLTYPE*)(Source*, Handler*, EventRegistrationToken*);

// Hands `source` (through its add_* slot `add`) a handler that calls
// `answer` on `control`; true when the runtime took it. The token is not
// kept: the handler lives as long as the control.
template <class Source, class Handler, class Args>
bool subscribe(Source* source, AddSlot<Source, Handler> add, const IID& handlerId, BrowserControl* control,
               HRESULT (BrowserControl::*answer)(Args*)) {
  auto handler = HandlerCallback<Handler, Source*, Args*>::create(
      handlerId, [control, answer](Source*, Args* args) { return (control->*answer)(args); });
  EventRegistrationToken token{};
  return SUCCEEDED(add(source, handler.get(), &token));
}

}  // namespace

BrowserControl::~BrowserControl() {
  if (controller_) controller_->Close(controller_.get());
}

void BrowserControl::closeAndAwaitBrowserEnd(unsigned long limitMs) {
  UINT32 processId = 0;
  UniqueHandle browserProcess;
  if (webView_ && SUCCEEDED(webView_->get_BrowserProcessId(webView_.get(), &processId)) && processId != 0)
    browserProcess.reset(OpenProcess(SYNCHRONIZE, FALSE, processId));
  if (controller_) controller_->Close(controller_.get());
  // The browser process ends once nothing of this process holds it: no
  // control, no environment.
  environment_.reset();
  if (browserProcess) WaitForSingleObject(browserProcess.get(), limitMs);
}

MaybeError BrowserControl::start(const std::string& userDataFolder, const std::string& browserArguments,
                                 HWND parent) {
  parent_ = parent;
  return createEnvironment(userDataFolder, browserArguments,
                           [this](HRESULT result, ICoreWebView2Environment* environment) {
                             environmentCompleted(result, environment);
                           });
}

void BrowserControl::failed(const char* what, HRESULT result) {
  if (failedWhat_ != nullptr) return;  // the first failure is the cause
  failedWhat_ = what;
  failedResult_ = result;
}

MaybeError BrowserControl::failure() const {
  if (failedWhat_ == nullptr) return std::nullopt;
  return Error{std::string(failedWhat_) + " (" + resultCodeText(failedResult_) + ")"};
}

void BrowserControl::environmentCompleted(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || environment == nullptr) return failed("o ambiente do navegador falhou", result);
  environment_ = ComRef<ICoreWebView2Environment>::borrow(environment);
  subscribeToNewEngines();
  auto handler =
      ControllerCompletedCallback::create(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                          [this](HRESULT created, ICoreWebView2Controller* controller) {
                                            controllerCompleted(created, controller);
                                            return S_OK;
                                          });
  const HRESULT asked =
      environment_->CreateCoreWebView2Controller(environment_.get(), parent_, handler.get());
  if (FAILED(asked)) failed("o controle do navegador foi recusado", asked);
}

void BrowserControl::subscribeToNewEngines() {
  // Not a failure of the control: the player plays as well on the engine it
  // has; it only stays on that one until the listener restarts it.
  auto handler = NewBrowserVersionCallback::create(IID_ICoreWebView2NewBrowserVersionAvailableEventHandler,
                                                   [this](ICoreWebView2Environment*, IUnknown*) {
                                                     if (newEngine_) newEngine_();
                                                     return S_OK;
                                                   });
  EventRegistrationToken token{};
  const HRESULT result =
      environment_->add_NewBrowserVersionAvailable(environment_.get(), handler.get(), &token);
  if (FAILED(result))
    reportToDebugger("o navegador não avisa de versões novas (" + resultCodeText(result) + ")");
}

std::string BrowserControl::engineVersion() const {
  RuntimeText version;
  if (!environment_ || FAILED(environment_->get_BrowserVersionString(environment_.get(), version.put())))
    return {};
  return version.utf8();
}

void BrowserControl::controllerCompleted(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) return failed("o controle do navegador falhou", result);
  controller_ = ComRef<ICoreWebView2Controller>::borrow(controller);
  if (FAILED(controller_->get_CoreWebView2(controller_.get(), webView_.put())) || !webView_) {
    return failed("o controle do navegador não deu a página", E_NOINTERFACE);
  }
  if (!subscribeToEvents()) return failed("o navegador recusou um evento", E_FAIL);
  ready_ = true;
  if (focusPending_) moveFocus();
}

bool BrowserControl::subscribeToEvents() {
  // Each event the program answers, where it is raised and by whom it is
  // answered. A subscription the runtime refuses (a slot declared in the
  // wrong place, a broken runtime) fails the control as a failed controller
  // does, rather than leave it deaf to that event.
  ICoreWebView2* view = webView_.get();
  ICoreWebView2Controller* controller = controller_.get();
  return subscribe(view, view->lpVtbl->add_WebMessageReceived,
                   IID_ICoreWebView2WebMessageReceivedEventHandler, this,
                   &BrowserControl::webMessageReceived) &&
         subscribe(view, view->lpVtbl->add_PermissionRequested,
                   IID_ICoreWebView2PermissionRequestedEventHandler, this,
                   &BrowserControl::permissionRequested) &&
         subscribe(view, view->lpVtbl->add_WebResourceRequested,
                   IID_ICoreWebView2WebResourceRequestedEventHandler, this,
                   &BrowserControl::webResourceRequested) &&
         subscribe(view, view->lpVtbl->add_NavigationStarting,
                   IID_ICoreWebView2NavigationStartingEventHandler, this,
                   &BrowserControl::navigationStarting) &&
         subscribe(view, view->lpVtbl->add_ContentLoading, IID_ICoreWebView2ContentLoadingEventHandler, this,
                   &BrowserControl::contentLoading) &&
         subscribe(view, view->lpVtbl->add_NavigationCompleted,
                   IID_ICoreWebView2NavigationCompletedEventHandler, this,
                   &BrowserControl::navigationCompleted) &&
         subscribe(view, view->lpVtbl->add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler, this,
                   &BrowserControl::processFailed) &&
         subscribe(controller, controller->lpVtbl->add_AcceleratorKeyPressed,
                   IID_ICoreWebView2AcceleratorKeyPressedEventHandler, this,
                   &BrowserControl::acceleratorKeyPressed);
}

HRESULT BrowserControl::webMessageReceived(ICoreWebView2WebMessageReceivedEventArgs* args) {
  RuntimeText text;
  // A message that is not a string has no text to hand over.
  if (FAILED(args->lpVtbl->TryGetWebMessageAsString(args, text.put())) || text.get() == nullptr) return S_OK;
  RuntimeText source;
  args->lpVtbl->get_Source(args, source.put());
  // Each UTF-16 unit is at least one UTF-8 byte: a message this long is
  // dropped by the handler anyway, so it is not even converted.
  if (std::wcslen(text.get()) > kMaxBridgeMessageBytes || !messageHandler_) return S_OK;
  // The echo goes only to the player page, for the messages it handled:
  // another site must not be able to make the program re-post its strings.
  if (messageHandler_(text.utf8(), source.utf8()) && webView_) {
    webView_->PostWebMessageAsString(webView_.get(), text.get());
  }
  return S_OK;
}

HRESULT BrowserControl::permissionRequested(ICoreWebView2PermissionRequestedEventArgs* args) {
  // The player page may start its audio unasked (portable/browser_control.h);
  // everything else the runtime decides as it would without a handler.
  COREWEBVIEW2_PERMISSION_KIND kind{};
  RuntimeText uri;
  if (SUCCEEDED(args->lpVtbl->get_PermissionKind(args, &kind)) &&
      SUCCEEDED(args->lpVtbl->get_Uri(args, uri.put())) && isPlayerPage_ &&
      permissionAnswer(kind, isPlayerPage_(uri.utf8())) == PermissionAnswer::allow) {
    return args->lpVtbl->put_State(args, COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  }
  return args->lpVtbl->put_State(args, COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
}

HRESULT BrowserControl::webResourceRequested(ICoreWebView2WebResourceRequestedEventArgs*) {
  // Never raised, as no resource filter is registered. Subscribed still: it
  // is the farthest slot of the web view's table the program calls, so a
  // table declared shifted shows at start, not on some later call.
  return S_OK;
}

HRESULT BrowserControl::navigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
  UINT64 id = 0;
  BOOL redirected = FALSE;
  if (FAILED(args->lpVtbl->get_NavigationId(args, &id)) ||
      FAILED(args->lpVtbl->get_IsRedirected(args, &redirected))) {
    return S_OK;
  }
  RuntimeText uri;
  args->lpVtbl->get_Uri(args, uri.put());
  events_.navigationStarting(id, redirected != FALSE, uri.utf8());
  return S_OK;
}

HRESULT BrowserControl::contentLoading(ICoreWebView2ContentLoadingEventArgs* args) {
  UINT64 id = 0;
  BOOL errorPage = FALSE;
  if (FAILED(args->lpVtbl->get_NavigationId(args, &id)) ||
      FAILED(args->lpVtbl->get_IsErrorPage(args, &errorPage))) {
    return S_OK;
  }
  events_.contentLoading(id, errorPage != FALSE);
  return S_OK;
}

HRESULT BrowserControl::navigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(args->lpVtbl->get_NavigationId(args, &id)) ||
      FAILED(args->lpVtbl->get_IsSuccess(args, &success))) {
    return S_OK;
  }
  if (!success) args->lpVtbl->get_WebErrorStatus(args, &status);
  events_.navigationCompleted(id, success != FALSE, status);
  return S_OK;
}

HRESULT BrowserControl::processFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->lpVtbl->get_ProcessFailedKind(args, &kind))) return S_OK;
  events_.processFailed(kind);
  return S_OK;
}

HRESULT BrowserControl::acceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventArgs*) {
  // Nothing is marked handled, so every key keeps the browser's own meaning
  // (reload, find, zoom). Subscribed still: it is the controller's one
  // event, and its subscription checks the controller's table at start.
  return S_OK;
}

MaybeError BrowserControl::switchOffDeveloperSettings() {
  ComRef<ICoreWebView2Settings> settings;
  if (FAILED(webView_->get_Settings(webView_.get(), settings.put())) || !settings) {
    return Error{"as configurações do navegador não puderam ser lidas"};
  }
  if (FAILED(settings->put_AreDefaultContextMenusEnabled(settings.get(), FALSE)) ||
      FAILED(settings->put_AreDevToolsEnabled(settings.get(), FALSE))) {
    return Error{"as ferramentas de desenvolvedor não puderam ser desligadas"};
  }
  return std::nullopt;
}

void BrowserControl::fitToWindow() {
  if (!controller_) return;
  RECT bounds{};
  GetClientRect(parent_, &bounds);
  controller_->put_Bounds(controller_.get(), bounds);
}

void BrowserControl::windowMoved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged(controller_.get());
}

void BrowserControl::moveFocus() {
  if (controller_) {
    controller_->MoveFocus(controller_.get(), COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  } else {
    focusPending_ = true;
  }
}

void BrowserControl::addStartupScript(const std::string& script, ScriptAdded added) {
  auto handler =
      HandlerCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                      LPCWSTR>::create(IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                       [added](HRESULT result, LPCWSTR id) {
                                         added(result, id && SUCCEEDED(result) ? toUtf8(id) : "");
                                         return S_OK;
                                       });
  const HRESULT called =
      webView_->AddScriptToExecuteOnDocumentCreated(webView_.get(), toWide(script).c_str(), handler.get());
  // Refused at once: the runtime will not call the handler.
  if (FAILED(called)) added(called, "");
}

bool BrowserControl::removeStartupScript(const std::string& id) {
  return SUCCEEDED(webView_->RemoveScriptToExecuteOnDocumentCreated(webView_.get(), toWide(id).c_str()));
}

void BrowserControl::executeScript(const std::string& script) {
  webView_->ExecuteScript(webView_.get(), toWide(script).c_str(), nullptr);
}

bool BrowserControl::navigate(const std::string& address) noexcept {
  try {
    return SUCCEEDED(webView_->Navigate(webView_.get(), toWide(address).c_str()));
  } catch (...) {
    reportToDebugger("a navegação não começou (exceção)");  // the address could not even be converted
    return false;
  }
}

std::string BrowserControl::documentAddress() const {
  RuntimeText source;
  if (!webView_ || FAILED(webView_->get_Source(webView_.get(), source.put()))) return {};
  return source.utf8();
}

}  // namespace player
