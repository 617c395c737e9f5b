#pragma once
// The browser control inside the player window: the runtime's environment,
// the controller that places the control in the window, the web view, and
// the events the program answers. Window thread only.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "base/portable/error.h"
#include "window/portable/page_keeping.h"
#include "window/webview2/com_ref.h"
#include "window/webview2/webview2_abi.h"

namespace player {

class BrowserControl {
 public:
  // Called for each web message that is a string and not too long to be a
  // page's call; when it gives true (the player page's message) the text is
  // posted back to the page after it returns.
  using MessageHandler = std::function<bool(const std::string& message, const std::string& sourceUrl)>;

  // `events` outlives the control.
  explicit BrowserControl(NavigationEvents& events) : events_(events) {}
  ~BrowserControl();
  BrowserControl(const BrowserControl&) = delete;
  BrowserControl& operator=(const BrowserControl&) = delete;

  // Asks the runtime for an environment on `userDataFolder`, then for the
  // control inside `parent`. An error when no environment can be had (no
  // runtime installed, or the runtime refused at once). The rest completes
  // while the thread pumps messages, until ready() or failure(): the runtime
  // reported a failure meanwhile, or would not subscribe an event.
  MaybeError start(const std::string& userDataFolder, const std::string& browserArguments, HWND parent);
  bool ready() const { return ready_; }
  // What failed, with the runtime's code; nothing while all is well.
  MaybeError failure() const;
  bool hasFailed() const { return failedWhat_ != nullptr; }

  // No context menus, no developer tools; an error when they cannot be
  // switched off.
  MaybeError switchOffDeveloperSettings();
  // The control fills the window's client area; nothing before it exists.
  void fitToWindow();
  void windowMoved();
  // Into the control now, or as soon as it exists.
  void moveFocus();

  void setMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }
  // Called when the runtime has a newer browser engine ready than the one
  // this process runs. A runtime that will not say is told to a debugger.
  void setNewEngineHandler(std::function<void()> handler) { newEngine_ = std::move(handler); }
  // The version of the engine this process runs; empty when the runtime
  // will not say.
  std::string engineVersion() const;
  // Closes the control and waits, at most `limitMs`, for the browser process
  // to end: a program started after it then gets a browser process of its
  // own, on the newest engine, rather than the one still running the old.
  // No wait when the runtime will not say which process it is. The control
  // shows nothing afterwards.
  void closeAndAwaitBrowserEnd(unsigned long limitMs);
  // Tells whether a document address belongs to the player page; its
  // autoplay requests are allowed.
  void setPlayerPageCheck(std::function<bool(const std::string& documentUrl)> check) {
    isPlayerPage_ = std::move(check);
  }
  // The web view, once ready(); for the parts that ask it for more.
  webview2::ICoreWebView2* webView() const { return webView_.get(); }
  // Told once the runtime has the script in place (a success and the id
  // that names it) or has refused it (an error, no id); never told twice.
  using ScriptAdded = PageBrowser::ScriptAdded;  // (HRESULT, id)
  // A document-start script for every later document and frame, told when
  // it is in place; a call the runtime refuses at once is told before this
  // returns.
  void addStartupScript(const std::string& script, ScriptAdded added);
  // False when the runtime would not remove it.
  bool removeStartupScript(const std::string& id);
  void executeScript(const std::string& script);
  // False when the navigation was not started.
  bool navigate(const std::string& address) noexcept;
  // The current document's address; empty when it cannot be had.
  std::string documentAddress() const;

 private:
  void environmentCompleted(HRESULT result, webview2::ICoreWebView2Environment* environment);
  void controllerCompleted(HRESULT result, webview2::ICoreWebView2Controller* controller);
  bool subscribeToEvents();
  void subscribeToNewEngines();
  void failed(const char* what, HRESULT result);

  // The answers to the events; what they give back goes to the runtime.
  HRESULT webMessageReceived(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT permissionRequested(webview2::ICoreWebView2PermissionRequestedEventArgs* args);
  HRESULT webResourceRequested(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT navigationStarting(webview2::ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT contentLoading(webview2::ICoreWebView2ContentLoadingEventArgs* args);
  HRESULT navigationCompleted(webview2::ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT processFailed(webview2::ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT acceleratorKeyPressed(webview2::ICoreWebView2AcceleratorKeyPressedEventArgs* args);

  NavigationEvents& events_;
  HWND parent_ = nullptr;
  bool ready_ = false;
  const char* failedWhat_ = nullptr;
  HRESULT failedResult_ = S_OK;
  bool focusPending_ = false;
  webview2::ComRef<webview2::ICoreWebView2Environment> environment_;
  webview2::ComRef<webview2::ICoreWebView2Controller> controller_;
  webview2::ComRef<webview2::ICoreWebView2> webView_;
  MessageHandler messageHandler_;
  std::function<void()> newEngine_;
  std::function<bool(const std::string&)> isPlayerPage_;
};

}  // namespace player
