#pragma once
// One update's download and proof on a thread of its own, so that the
// window keeps answering through the minutes a download may take. What comes
// after (the exchange and the restart, which ends the process) is left to the
// owner's thread, at a moment of its choosing.
#include <functional>

#include "base/handles.h"
#include "base/portable/error.h"
#include "base/portable/url.h"
#include "update/self_update.h"

namespace player {

class UpdateWorker {
 public:
  // How long stop() waits for the thread. Closing the request ends a wait
  // on the network at once; what is left (a signature check of a large
  // file) takes a second or two.
  static constexpr DWORD kStopWaitMs = 5000;

  UpdateWorker() = default;
  ~UpdateWorker() { stop(); }
  UpdateWorker(const UpdateWorker&) = delete;
  UpdateWorker& operator=(const UpdateWorker&) = delete;

  // Owner's thread, not while running. Downloads and proves `address` on a
  // new thread, with `context` (its `progress` called there). `finished` is
  // called there too, once, as the thread's last act: it hands over to the
  // owner's thread, which then calls takeOutcome(). An error when the
  // thread cannot be made.
  MaybeError start(Url address, UpdateContext context, std::function<void()> finished);

  // From start until takeOutcome or stop: one update at a time.
  bool running() const { return static_cast<bool>(thread_); }

  // After `finished`: waits for the thread's end (it is ending) and gives
  // what it made.
  Result<ProvedBuild> takeOutcome();

  // Cancels the download, waits for the thread at most kStopWaitMs and drops
  // what it made (the new-build file deleted). A thread still busy past that
  // is left to end on its own, its hooks silenced, so that it can no longer
  // reach an owner that is going away.
  void stop();

 private:
  struct Shared;
  static DWORD WINAPI run(void* parameter);
  static void letGo(Shared* shared);

  Shared* shared_ = nullptr;  // held by the owner and the thread, each letting go once
  UniqueHandle thread_;
};

}  // namespace player
