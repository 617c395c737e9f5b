#pragma once
// The window's work queue without the window: tasks queued from any thread
// and run, in the order queued, on the one thread that owns the queue, a
// batch per wake-up. The platform supplies the lock (the window's is the
// system's slim lock, so no threading library is linked in for it) and the
// wake-up (a message posted to the window).
#include <cstddef>
#include <functional>
#include <vector>

namespace player {

// The lock around the list that threads share. It must outlive the queue.
class TaskLock {
 public:
  virtual void lock() = 0;
  virtual void unlock() = 0;

 protected:
  ~TaskLock() = default;
};

class WorkQueue {
 public:
  using Task = std::function<void()>;

  explicit WorkQueue(TaskLock& lock) : lock_(lock) {}
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Any thread; the caller then wakes the owning thread.
  void push(Task task);

  // One wake-up, on the owning thread: runs the tasks queued so far, in
  // order, outside the lock; tasks queued meanwhile wait for their own
  // wake-up. A task that throws is dropped and the tasks behind it still run:
  // nothing thrown leaves this call, so the window procedure never sees it.
  // A task that enters a modal loop (a message box) lets the next wake-up
  // run inside it; that inner run goes on with the tasks taken before its
  // own, so tasks always run in the order queued. Gives how many tasks threw.
  std::size_t runQueued() noexcept;

  // Nothing queued and nothing taken that has yet to run.
  bool empty() const;

 private:
  void takeQueued();

  TaskLock& lock_;
  std::vector<Task> queued_;   // guarded by lock_
  std::vector<Task> taken_;    // owning thread only
  std::size_t nextTaken_ = 0;  // the first of taken_ not yet run
};

}  // namespace player
