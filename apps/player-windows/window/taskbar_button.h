#pragma once
// The mute button of the window's taskbar preview, and the overlay on the
// taskbar button that shows the sound is off. The taskbar announces itself
// with the registered message "TaskbarButtonCreated" once the window's
// button exists, and again after Explorer restarts (a new taskbar that knows
// no buttons): each time the button is added anew. Window thread only.
#include <shobjidl.h>
#include <windows.h>

#include <memory>

#include "base/handles.h"

namespace player {

class TaskbarButton {
 public:
  // The button's command id: a click comes as WM_COMMAND with
  // MAKEWPARAM(kMuteCommand, THBN_CLICKED).
  static constexpr WORD kMuteCommand = 1;

  TaskbarButton();
  // The registered message the taskbar sends when the window's button exists.
  UINT createdMessage() const { return createdMessage_; }
  bool isMuteClick(WPARAM commandWParam) const {
    return HIWORD(commandWParam) == THBN_CLICKED && LOWORD(commandWParam) == kMuteCommand;
  }

  // Adds the mute button to `window`'s preview (again, after a new taskbar)
  // showing `muted`. A taskbar that cannot be reached leaves no button.
  void setUp(HWND window, bool muted);
  // The button's icon and tooltip and the overlay follow the state.
  void showMuted(bool muted);

 private:
  struct Release {
    void operator()(IUnknown* object) const { object->Release(); }
  };
  THUMBBUTTON face(bool muted) const;

  UINT createdMessage_;
  HWND window_ = nullptr;
  std::unique_ptr<ITaskbarList3, Release> taskbar_;
  UniqueIcon soundOn_;
  UniqueIcon soundOff_;
};

}  // namespace player
