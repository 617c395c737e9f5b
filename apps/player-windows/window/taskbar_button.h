#pragma once
// The mute button of the window's taskbar preview, the overlay on the
// taskbar button that shows the sound is off, and the button's progress bar.
// The taskbar announces itself with the registered message
// "TaskbarButtonCreated" once the window's button exists, and again after
// Explorer restarts (a new taskbar that knows no buttons): each time the
// button and the progress are set anew. Window thread only.
#include <shobjidl.h>
#include <windows.h>

#include <memory>
#include <optional>

#include "base/handles.h"
#include "window/portable/taskbar_button.h"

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

  // Lets the taskbar's messages through to `window` when this process runs
  // elevated: Explorer runs at a lower integrity level, and without this its
  // "TaskbarButtonCreated" and the button's clicks never arrive. Call once
  // the window exists, before the taskbar can announce its button.
  void admitTaskbarMessages(HWND window) const;

  // Takes hold of the taskbar for `window`'s button (again, after a new
  // taskbar), shows the progress in effect and, with `muted`, adds the mute
  // button to the preview showing it (nothing, where the browser cannot
  // mute). A taskbar that cannot be reached shows nothing.
  void setUp(HWND window, std::optional<bool> muted);
  // The button's icon and tooltip and the overlay follow the state.
  void showMuted(bool muted);
  // Kept, and shown now where the taskbar is reachable (else at setUp).
  void showProgress(const TaskbarProgress& progress);

 private:
  struct Release {
    void operator()(IUnknown* object) const { object->Release(); }
  };
  THUMBBUTTON face(bool muted) const;
  void applyProgress();

  UINT createdMessage_;
  HWND window_ = nullptr;
  std::unique_ptr<ITaskbarList3, Release> taskbar_;
  bool hasMuteButton_ = false;
  TaskbarProgress progress_;
  UniqueIcon soundOn_;
  UniqueIcon soundOff_;
};

}  // namespace player
