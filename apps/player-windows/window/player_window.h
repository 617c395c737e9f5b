#pragma once
// The player window: one top-level window holding the browser control, with
// its message loop. It is made of parts, each in its own files: the browser
// control, the keeping of the player page, the host-function table and the
// work queue; this class is the window itself (its class, procedure and
// caption) and what the rest of the program sees of the whole. Everything
// but queueTask and hostFunction runs on the window thread, the thread that
// called create.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/handles.h"
#include "base/portable/error.h"
#include "bridge/portable/bridge.h"
#include "window/audio_state.h"
#include "window/browser_control.h"
#include "window/host_function_table.h"
#include "window/page_keeping.h"
#include "window/taskbar_button.h"
#include "window/window_work_queue.h"

namespace player {

struct PlayerWindowSettings {
  std::string userDataFolder;  // the browser profile; the runtime creates it
  std::string title;
  // Command-line switches of the browser process.
  std::string browserArguments;
};

class PlayerWindow {
 public:
  using Task = WorkQueue::Task;
  using MessageHandler = BrowserControl::MessageHandler;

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

  bool hasBrowser() const { return browser_.ready(); }

  // Puts the function into the table and registers its binding script.
  MaybeError bindHostFunction(const std::string& name, HostFunction function);
  // A copy of the bound function; any thread.
  std::optional<HostFunction> hostFunction(std::string_view name) const { return hostFunctions_.find(name); }
  void setMessageHandler(MessageHandler handler) { browser_.setMessageHandler(std::move(handler)); }

  void addStartupScript(const std::string& script) { browser_.addStartupScript(script); }
  // A start-up script for the player page's top-level document only
  // (page_keeping.h); before loadPage.
  void addPlayerPageScript(const std::string& script) { page_.setPlayerPageScript(script); }
  void runScript(const std::string& script) { page_.runScript(script); }
  HWND nativeHandle() const { return window_.get(); }
  // Loads the player page and keeps it (page_keeping.h).
  void loadPage(const std::string& address) { page_.loadPage(address); }
  bool isPlayerPage(std::string_view documentUrl) const { return page_.isPlayerPage(documentUrl); }
  // Called, from the work queue, when the browser process has ended and
  // the control is lost.
  void setBrowserGoneHandler(Task handler) { page_.setBrowserGoneHandler(std::move(handler)); }
  // The budget restarts share with the recoveries (page_keeping.h).
  bool takeRestart() { return page_.takeRestart(); }
  bool updateMayRestart() { return page_.updateMayRestart(); }
  void takeRestartAfterUpdate() { page_.takeRestartAfterUpdate(); }
  void runMessageLoop();
  void queueTask(Task task) { tasks_.queue(std::move(task)); }  // any thread
  // The page's caption; while the page waits for the connection the window
  // reads "offline" instead, and this text comes back with the page.
  void setCaption(const std::string& text);
  void requestClose();

 private:
  PlayerWindow();

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept;

  bool makeWindow(const std::string& title);
  void waitUntilReady();
  void showTitle(const std::string& text);
  void offlineChanged(bool offline);
  void setUpTaskbarButton();
  void sizeChanged(WPARAM kind);

  UniqueWindow window_;
  WindowWorkQueue tasks_;
  HostFunctionTable hostFunctions_;
  std::string displayName_;
  std::string pageCaption_;  // what the page (or the start) asked the title to be
  bool offline_ = false;
  bool taskbarReady_ = false;  // the taskbar announced the window's button
  TaskbarButton taskbar_;
  AudioState audio_;
  // The control's events reach the page keeping until the control closes:
  // members go in reverse order, the control first.
  PageKeeping page_;
  BrowserControl browser_;
};

}  // namespace player
