#pragma once
// Tells the window when the computer's network may be back: Windows calls
// on a thread of its own whenever an IP interface changes (Wi-Fi joined, a
// cable plugged in, an address obtained), and the watch posts the window a
// message, so that the work happens on the window thread. The resume from
// sleep comes to the window itself (WM_POWERBROADCAST). Window thread only.
#include <windows.h>

namespace player {

class ConnectivityWatch {
 public:
  // The message posted to the window at each change.
  static constexpr UINT kChangedMessage = WM_APP + 1;

  ConnectivityWatch() = default;
  ~ConnectivityWatch();
  ConnectivityWatch(const ConnectivityWatch&) = delete;
  ConnectivityWatch& operator=(const ConnectivityWatch&) = delete;

  // Starts watching for `window`, which outlives the watch. A system that
  // will not tell leaves the player on its retry schedule.
  void start(HWND window);

 private:
  HANDLE notification_ = nullptr;
};

}  // namespace player
