#pragma once
// The taskbar runs at medium integrity; an elevated player is at high. The
// system lets a message through from a lower level only where the window
// allows it, so the driver sends the mute button's click from a copy of
// itself at medium integrity, as Explorer would, and learns whether it got
// through.
#include <windows.h>

#include <string>

#include "base/portable/error.h"

namespace smoke {

struct LowerClick {
  enum Kind { delivered, refused, notLower } kind;
  std::string text;  // what was seen, for the step's line
};

// Starts this driver again with its own token at medium integrity
// (--click-mute-at-medium <window>) and reads how the click went.
player::Result<LowerClick> clickMuteFromMediumIntegrity(HWND window);

// The helper's side: the click sent from here. The exit code says how it
// went (kClickDelivered, kClickRefused, kClickNotLower, else a failure).
int clickMuteHere(HWND window);

inline constexpr int kClickDelivered = 0;
inline constexpr int kClickRefused = 5;   // ERROR_ACCESS_DENIED: the message was blocked
inline constexpr int kClickNotLower = 7;  // the helper did not run below high integrity
inline constexpr int kClickFailed = 8;

}  // namespace smoke
