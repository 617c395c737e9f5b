#pragma once
// The player window: one top-level window holding the browser control, its
// message loop and its work queue. Everything but queueTask runs on the
// window thread, the thread that called create.
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/handles.h"
#include "base/portable/error.h"
#include "bridge/portable/bridge.h"
#include "bridge/portable/player_origins.h"
#include "window/portable/browser_recovery.h"
#include "window/portable/player_page_loads.h"
#include "window/webview2/com_ref.h"
#include "window/webview2/webview2_abi.h"

namespace player {

struct PlayerWindowSettings {
  HWND parent = nullptr;
  bool debug = false;          // developer tools and default context menus
  std::string userDataFolder;  // the browser profile; the runtime creates it
  bool autoFocus = true;       // focus moves into the control on activation
  std::string title;
  int width = 1024;  // outer size, physical pixels
  int height = 680;
  int iconId = 1;
  bool centred = true;  // first position centred on the primary screen
  // Command-line switches of the browser process.
  std::string browserArguments;
};

class PlayerWindow {
 public:
  using Task = std::function<void()>;
  // Called for each web message that is a string, on the window thread; the
  // text is posted back to the page after it returns.
  using MessageHandler = std::function<void(const std::string& message, const std::string& sourceUrl)>;

  // The window with its browser control ready; nothing when the window
  // cannot be made. When no browser environment can be had (no runtime
  // installed, or the runtime refused) the window comes without a browser
  // (hasBrowser() is false) and stays on screen empty until this object goes.
  // A failure the runtime reports later ends the process with exit code 1;
  // closing the window before the control is ready ends it with exit code 0.
  static std::unique_ptr<PlayerWindow> create(const PlayerWindowSettings& settings);
  ~PlayerWindow();
  PlayerWindow(const PlayerWindow&) = delete;
  PlayerWindow& operator=(const PlayerWindow&) = delete;

  bool hasBrowser() const { return static_cast<bool>(webView_); }

  // Puts the function into the table and registers its binding script.
  MaybeError bindHostFunction(const std::string& name, HostFunction function);
  // A copy of the bound function, taken under the queue's lock.
  std::optional<HostFunction> hostFunction(std::string_view name) const;
  void setMessageHandler(MessageHandler handler);

  void addStartupScript(const std::string& script);
  // Runs the script in the current document, unless that document is not
  // the player page's (the page or the user went elsewhere meanwhile).
  void runScript(const std::string& script);
  HWND nativeHandle() const { return window_.get(); }
  // Loads the player page and keeps it: a load that fails for want of a
  // connection is tried again after a pause, a renderer that ends or hangs
  // gets the page loaded again, a browser process that ends calls the
  // browser-gone handler, within a budget of recoveries.
  void loadPage(const std::string& address);
  // True when a document at that address belongs to the player page: its
  // origin, or the https origin where the page's server redirected our load.
  bool isPlayerPage(std::string_view documentUrl) const;
  // Called when the browser process has ended and the control is lost.
  void setBrowserGoneHandler(Task handler);
  void runMessageLoop();
  void queueTask(Task task);  // any thread
  void setCaption(const std::string& text);
  void requestClose();

 private:
  explicit PlayerWindow(const PlayerWindowSettings& settings);

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept;

  bool makeWindow(const PlayerWindowSettings& settings);
  void waitUntilReady();
  void environmentCompleted(HRESULT result, webview2::ICoreWebView2Environment* environment);
  void controllerCompleted(HRESULT result, webview2::ICoreWebView2Controller* controller);
  void subscribeToEvents();
  void fitControlToWindow();
  void switchOffSettings(bool debug);
  void webMessageReceived(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
  void navigationStarting(webview2::ICoreWebView2NavigationStartingEventArgs* args);
  void contentLoading(webview2::ICoreWebView2ContentLoadingEventArgs* args);
  void navigationCompleted(webview2::ICoreWebView2NavigationCompletedEventArgs* args);
  void processFailed(webview2::ICoreWebView2ProcessFailedEventArgs* args);
  void navigateToPlayerPage();
  void retryTimerElapsed();
  void runQueuedTasks();
  std::string documentAddress() const;
  static RecoveryBudget inheritedRecoveries();

  static constexpr UINT_PTR kRetryTimer = 1;

  UniqueWindow window_;
  DWORD threadId_ = 0;
  bool autoFocus_ = true;
  bool ready_ = false;
  bool focusPending_ = false;
  webview2::ComRef<webview2::ICoreWebView2Environment> environment_;
  webview2::ComRef<webview2::ICoreWebView2Controller> controller_;
  webview2::ComRef<webview2::ICoreWebView2> webView_;
  MessageHandler messageHandler_;
  Task browserGone_;

  std::string playerPage_;
  std::optional<PlayerOrigins> playerOrigins_;  // set by the first loadPage
  PlayerPageLoads loads_;
  RecoveryBudget recoveries_;

  mutable SlimLock lock_;  // guards the work queue and the host functions
  std::vector<Task> tasks_;
  std::vector<Task> taken_;    // taken from tasks_; window thread only
  std::size_t nextTaken_ = 0;  // the first of taken_ not yet run
  // A handful of names: a list is smaller than a map and as quick.
  std::vector<std::pair<std::string, HostFunction>> hostFunctions_;
};

}  // namespace player
