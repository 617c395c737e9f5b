#include "update/update_worker.h"

#include <mutex>
#include <optional>
#include <utility>

#include "base/system_error.h"
#include "update/update_client.h"

namespace player {

// What the thread uses, held by it and by the owner: the owner may let go
// first, if the thread cannot be waited for.
struct UpdateWorker::Shared {
  Shared(const Url& address, UpdateContext context) : address(address), context(std::move(context)) {}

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

DWORD WINAPI UpdateWorker::run(void* parameter) {
  std::shared_ptr<Shared> shared;
  {
    std::unique_ptr<std::shared_ptr<Shared>> handed(static_cast<std::shared_ptr<Shared>*>(parameter));
    shared = std::move(*handed);
  }
  // Nothing thrown may leave a thread's procedure.
  try {
    shared->outcome.emplace(downloadUpdate(shared->address, shared->context));
  } catch (...) {
    shared->outcome.emplace(Error{"erro interno no download"});
  }
  std::lock_guard<SlimLock> guard(shared->hooksLock);
  if (shared->finished) shared->finished();
  return 0;
}

MaybeError UpdateWorker::start(const Url& address, UpdateContext context, std::function<void()> finished) {
  auto shared = std::shared_ptr<Shared>(new Shared(address, std::move(context)));
  shared->progress = std::move(shared->context.progress);
  shared->finished = std::move(finished);
  shared->context.cancel = &shared->cancel;
  shared->context.progress = [raw = shared.get()](const DownloadProgress& progress) {
    std::lock_guard<SlimLock> guard(raw->hooksLock);
    if (raw->progress) raw->progress(progress);
  };
  auto handed = std::make_unique<std::shared_ptr<Shared>>(shared);
  UniqueHandle thread(CreateThread(nullptr, 0, &UpdateWorker::run, handed.get(), 0, nullptr));
  if (!thread) return Error{lastSystemError().text};
  handed.release();  // the thread's now
  shared_ = std::move(shared);
  thread_ = std::move(thread);
  return std::nullopt;
}

Result<ProvedBuild> UpdateWorker::takeOutcome() {
  WaitForSingleObject(thread_.get(), INFINITE);
  thread_.reset();
  std::shared_ptr<Shared> shared = std::move(shared_);
  if (!shared || !shared->outcome) return Error{"erro interno no download"};
  return std::move(*shared->outcome);
}

void UpdateWorker::stop() {
  if (!thread_) return;
  shared_->cancel.cancel();
  if (WaitForSingleObject(thread_.get(), kStopWaitMs) != WAIT_OBJECT_0) shared_->silence();
  thread_.reset();
  // The outcome goes with the last holder: a proved build is deleted.
  shared_.reset();
}

}  // namespace player
