#include "update/update_worker.h"

#include <mutex>
#include <optional>
#include <utility>

#include "base/debugger_report.h"
#include "base/system_error.h"
#include "update/portable/update_texts.h"
#include "update/update_client.h"

namespace player {

// What the thread uses, held by it and by the owner: the owner may let go
// first, if the thread cannot be waited for. Freed by the last to let go.
struct UpdateWorker::Shared {
  Shared(Url address, UpdateContext context) : address(std::move(address)), context(std::move(context)) {}

  LONG holders = 2;
  Url address;
  UpdateContext context;
  DownloadCancel cancel;
  std::optional<Result<ProvedBuild>> outcome;  // set by the thread before `finished`

  // The owner's hooks, called under the lock so that silencing them waits
  // for a call under way.
  SlimLock hooksLock;
  std::function<void(const DownloadProgress&)> progress;
  std::function<void()> finished;

  void silence() {
    std::lock_guard<SlimLock> guard(hooksLock);
    progress = nullptr;
    finished = nullptr;
  }
};

void UpdateWorker::letGo(Shared* shared) {
  // The outcome goes with the last holder: a proved build is deleted.
  if (InterlockedDecrement(&shared->holders) == 0) delete shared;
}

DWORD WINAPI UpdateWorker::run(void* parameter) {
  auto* shared = static_cast<Shared*>(parameter);
  // Nothing thrown may leave a thread's procedure: the download's failure
  // is the page's answer, and a hook that throws is passed over (the owner
  // then learns of the end at its stop).
  try {
    shared->outcome.emplace(downloadUpdate(shared->address, shared->context));
  } catch (...) {
    shared->outcome.emplace(Error{std::string(kInternalDownloadErrorText)});
  }
  try {
    std::lock_guard<SlimLock> guard(shared->hooksLock);
    if (shared->finished) shared->finished();
  } catch (...) {
    reportToDebugger("o fim do download não chegou à janela");
  }
  letGo(shared);
  return 0;
}

MaybeError UpdateWorker::start(Url address, UpdateContext context, std::function<void()> finished) {
  auto* shared = new Shared(std::move(address), std::move(context));
  shared->progress = std::move(shared->context.progress);
  shared->finished = std::move(finished);
  shared->context.cancel = &shared->cancel;
  shared->context.progress = [shared](const DownloadProgress& progress) {
    std::lock_guard<SlimLock> guard(shared->hooksLock);
    if (shared->progress) shared->progress(progress);
  };
  thread_.reset(CreateThread(nullptr, 0, &UpdateWorker::run, shared, 0, nullptr));
  if (!thread_) {
    const Error failed{lastSystemError().text};
    delete shared;
    return failed;
  }
  shared_ = shared;
  return std::nullopt;
}

Result<ProvedBuild> UpdateWorker::takeOutcome() {
  // The thread set its outcome before `finished` and only lets go after it:
  // a bounded wait, and a thread that has not ended by then ends on its own.
  WaitForSingleObject(thread_.get(), kStopWaitMs);
  thread_.reset();
  Shared* shared = std::exchange(shared_, nullptr);
  Result<ProvedBuild> outcome = shared->outcome
                                    ? std::move(*shared->outcome)
                                    : Result<ProvedBuild>(Error{std::string(kInternalDownloadErrorText)});
  letGo(shared);
  return outcome;
}

void UpdateWorker::stop() {
  if (!thread_) return;
  shared_->cancel.cancel();
  if (WaitForSingleObject(thread_.get(), kStopWaitMs) != WAIT_OBJECT_0) shared_->silence();
  thread_.reset();
  letGo(std::exchange(shared_, nullptr));
}

}  // namespace player
