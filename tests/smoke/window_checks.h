#pragma once
// What the driver reads from the player window from outside, and what it
// sends the window as the desktop would: where the browser control lies in
// the window, the caption's dark-mode attribute as DWM holds it, and a
// click on the taskbar preview's mute button.
#include <windows.h>

#include <optional>
#include <string>

#include "base/portable/error.h"

namespace smoke {

// The window's client rectangle and the child window that covers the most
// of it, both in client coordinates (no control when the window has no child).
struct ControlBounds {
  RECT client{};
  std::optional<RECT> control;
  bool fills() const;
  std::string describe() const;
};
ControlBounds controlBounds(HWND window);

// The dark-caption attribute DWM holds for `window` on this Windows build
// (TRUE: dark), or why it cannot be read back.
player::Result<bool> darkCaption(HWND window);

// The caption as the screen shows it: the mean brightness (0 black to 255
// white) of a band of the title bar clear of the title and the buttons, or
// why it cannot be read (another window covers any part of it, no screen to
// read).
player::Result<double> captionBrightness(HWND window);

// Brings the window to the top of the ordinary windows without activating
// it, so that no other window covers its caption.
void raiseWindow(HWND window);

// Sends the thumbnail button's click (WM_COMMAND with THBN_CLICKED), as the
// taskbar does, and waits until the window has handled it.
player::MaybeError pressMuteButton(HWND window);
// The same, false when it did not get through (GetLastError says why:
// ERROR_ACCESS_DENIED when the system blocked it).
bool sendMuteClick(HWND window);

// Sends a window menu command (SC_MINIMIZE, SC_RESTORE) as the caption's
// buttons do, and waits until the window has handled it.
player::MaybeError sendCommand(HWND window, WPARAM command);

// Whether the window's thread answers a message within a few seconds.
bool answers(HWND window);

// The current user's app theme value (AppsUseLightTheme), and setting it
// (nullopt removes it) with the announcement Windows sends on a change,
// sent to `window` only.
std::optional<DWORD> appsUseLightTheme();
player::MaybeError setAppsUseLightTheme(std::optional<DWORD> value, HWND window);

// True when this runs under Wine, where the runtime is the tests' stand-in.
bool underWine();

// True when, under Wine, the stand-in's page side is its headless engine
// (STANDIN_ENGINE=chromium): pages run their scripts, but the engine's
// processes are Linux ones, outside the system's process list.
bool engineStandIn();

}  // namespace smoke
