#include "window/portable/work_queue.h"

#include <mutex>
#include <utility>

namespace player {

void WorkQueue::push(Task task) {
  std::lock_guard<TaskLock> guard(lock_);
  queued_.push_back(std::move(task));
}

void WorkQueue::takeQueued() {
  std::vector<Task> fresh;
  {
    std::lock_guard<TaskLock> guard(lock_);
    fresh.swap(queued_);
  }
  if (taken_.empty()) {
    taken_ = std::move(fresh);
    return;
  }
  // An inner wake-up: behind the tasks the outer one has yet to run.
  taken_.reserve(taken_.size() + fresh.size());
  for (Task& task : fresh) taken_.push_back(std::move(task));
}

std::size_t WorkQueue::runQueued() noexcept {
  std::size_t thrown = 0;
  try {
    takeQueued();
  } catch (...) {
    // Out of memory while taking: the batch is lost, the queue stays usable.
    ++thrown;
  }
  while (nextTaken_ < taken_.size()) {
    Task task = std::move(taken_[nextTaken_++]);
    try {
      task();
    } catch (...) {
      ++thrown;
    }
  }
  taken_.clear();
  nextTaken_ = 0;
  return thrown;
}

bool WorkQueue::empty() const {
  if (nextTaken_ < taken_.size()) return false;
  std::lock_guard<TaskLock> guard(lock_);
  return queued_.empty();
}

}  // namespace player
