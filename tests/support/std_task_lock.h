#pragma once
// The work queue's lock for tests outside Windows: a std::mutex behind the
// queue's lock interface.
#include <mutex>

#include "window/portable/work_queue.h"

namespace player::testing {

class StdTaskLock final : public TaskLock {
 public:
  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

}  // namespace player::testing
