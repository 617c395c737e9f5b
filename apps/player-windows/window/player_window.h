#pragma once
// The player window: one top-level window holding the browser control, with
// its message loop. It is made of parts, each in its own files: the browser
// control, the keeping of the player page, the host-function table, the
// work queue, the sound and the taskbar button; this class is the window
// itself (its class, procedure and caption) and hands out its parts to the
// program, which wires them. Everything but the work queue and the host
// functions runs on the window thread, the thread that called create.
#include <windows.h>

#include <memory>
#include <string>

#include "base/handles.h"
#include "window/audio_state.h"
#include "window/browser_control.h"
#include "window/connectivity_watch.h"
#include "window/engine_restart.h"
#include "window/host_function_table.h"
#include "window/page_keeping.h"
#include "window/portable/page_keeping.h"
#include "window/portable/player_window.h"
#include "window/portable/recovery_budget.h"
#include "window/taskbar_button.h"
#include "window/work_queue.h"

namespace player {

struct PlayerWindowSettings {
  std::string userDataFolder;  // the browser profile; the runtime creates it
  std::string title;
  // Command-line switches of the browser process.
  std::string browserArguments;
  // Shown minimised from the first, without taking the focus.
  bool startMinimised = false;
};

class PlayerWindow;

// How the window's start went; the program decides what each means.
struct PlayerWindowStart {
  enum class Outcome {
    ready,              // the window with its browser control
    noRuntime,          // no browser environment could be had: the window, empty
    noWindow,           // the system would not make the window
    browserFailed,      // the runtime failed after it accepted the request
    closedBeforeReady,  // the listener closed the window first
  };
  Outcome outcome = Outcome::noWindow;
  std::unique_ptr<PlayerWindow> window;  // for ready and noRuntime
  std::string failure;                   // for browserFailed: what failed
};

class PlayerWindow {
 public:
  // `recoveries` outlives the window.
  static PlayerWindowStart create(const PlayerWindowSettings& settings, RecoveryBudget& recoveries);
  ~PlayerWindow();
  PlayerWindow(const PlayerWindow&) = delete;
  PlayerWindow& operator=(const PlayerWindow&) = delete;

  // The parts, for the program to wire.
  BrowserControl& browser() { return browser_; }
  PageKeeping& page() { return page_; }
  HostFunctionTable& hostFunctions() { return hostFunctions_; }
  WindowWorkQueue& tasks() { return tasks_; }  // any thread
  EngineRestartWatch& engineRestart() { return engineRestart_; }
  TaskbarButton& taskbar() { return taskbar_; }
  HWND nativeHandle() const { return window_.get(); }

  void runMessageLoop();
  // The page's caption; while the page waits for the connection the window
  // reads "offline" instead, and this text comes back with the page.
  void setCaption(const std::string& text);
  void requestClose();

 private:
  PlayerWindow(const std::string& title, RecoveryBudget& recoveries);

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept;

  bool makeWindow(const std::string& title, bool minimised);
  // False when the window was closed before the control was ready.
  bool waitUntilSettled();
  MaybeError finishBrowser();
  void showTitle(const std::string& text);
  void setUpTaskbarButton();
  void sizeChanged(WPARAM kind);

  UniqueWindow window_;
  WindowWorkQueue tasks_;
  HostFunctionTable hostFunctions_;
  CaptionRule caption_;
  bool taskbarReady_ = false;  // the taskbar announced the window's button
  TaskbarButton taskbar_;
  AudioState audio_;
  EngineRestartWatch engineRestart_;
  // The control's events reach the page keeping until the control closes:
  // members go in reverse order, the control first, then the network watch.
  PageKeepingBrowser pageBrowser_;
  PageKeeping page_;
  BrowserControl browser_;
  ConnectivityWatch connectivity_;
};

}  // namespace player
