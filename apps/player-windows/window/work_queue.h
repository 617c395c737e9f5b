#pragma once
// The player window's work queue: the portable WorkQueue under the system's
// slim lock, woken by a message posted to the window. Tasks queued from any
// thread run on the window thread when the window procedure gets the
// wake-up message.
#include <windows.h>

#include "base/handles.h"
#include "window/portable/work_queue.h"

namespace player {

class WindowWorkQueue {
 public:
  // Posted to the window, not the thread: modal loops (moving or sizing the
  // window, a message box, a page's alert) dispatch window messages but
  // discard thread messages.
  static constexpr UINT kWakeUpMessage = WM_APP;

  // The window to wake; set once, before any task is queued.
  void setWindow(HWND window) { window_ = window; }
  void queue(WorkQueue::Task task);  // any thread
  // At the wake-up message. Nothing a task throws leaves this call; a task
  // that threw is passed over, with a line for a debugger.
  void runQueued() noexcept;

 private:
  class SystemLock final : public TaskLock {
   public:
    void lock() override { lock_.lock(); }
    void unlock() override { lock_.unlock(); }

   private:
    SlimLock lock_;
  };

  SystemLock lock_;
  WorkQueue queue_{lock_};
  HWND window_ = nullptr;
};

}  // namespace player
