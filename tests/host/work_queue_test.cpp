#include "window/portable/work_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/std_task_lock.h"

namespace player {
namespace {

// A queue under a lock that knows whether it is held, so a test sees that
// no task runs inside it (a task that queues another would deadlock there).
class WorkQueueTest : public ::testing::Test {
 protected:
  class WatchedLock final : public TaskLock {
   public:
    void lock() override {
      mutex_.lock();
      held = true;
    }
    void unlock() override {
      held = false;
      mutex_.unlock();
    }
    bool held = false;

   private:
    testing::StdTaskLock mutex_;
  };

  // A task that logs `name`, checking the lock is free while it runs.
  WorkQueue::Task logs(std::string name) {
    return [this, name] {
      EXPECT_FALSE(lock_.held) << name << " ran inside the lock";
      log_.push_back(name);
    };
  }

  WatchedLock lock_;
  WorkQueue queue_{lock_};
  std::vector<std::string> log_;
};

TEST_F(WorkQueueTest, AWakeUpRunsWhatWasQueuedInOrderAndTasksQueuedMeanwhileWaitForTheNext) {
  EXPECT_TRUE(queue_.empty());
  EXPECT_EQ(queue_.runQueued(), 0u) << "a wake-up that finds nothing runs nothing";
  queue_.push(logs("a"));
  queue_.push([this] {
    log_.push_back("b");
    queue_.push(logs("d"));
  });
  queue_.push(logs("c"));
  EXPECT_FALSE(queue_.empty());

  EXPECT_EQ(queue_.runQueued(), 0u);
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(queue_.empty()) << "d waits for its own wake-up";
  queue_.runQueued();
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(queue_.empty());
}

// Regression: a task that threw used to end the whole wake-up, leaving the
// tasks behind it queued until some later, unrelated wake-up.
TEST_F(WorkQueueTest, ATaskThatThrowsIsDroppedAndTheTasksBehindItRunInTheSameWakeUp) {
  struct Case {
    const char* label;
    WorkQueue::Task thrower;
  };
  const Case cases[] = {
      {"a standard error", [] { throw std::runtime_error("falha"); }},
      {"a plain value", [] { throw 42; }},
      {"an empty function called", WorkQueue::Task()},
  };
  for (const Case& c : cases) {
    log_.clear();
    queue_.push(logs("before"));
    queue_.push(c.thrower);
    queue_.push(logs("after"));
    queue_.push([] { throw "again"; });
    queue_.push(logs("last"));
    EXPECT_EQ(queue_.runQueued(), 2u) << c.label;
    EXPECT_EQ(log_, (std::vector<std::string>{"before", "after", "last"})) << c.label;
    EXPECT_TRUE(queue_.empty()) << c.label;
    EXPECT_FALSE(lock_.held) << c.label;
  }
}

// A task that opens a message box: the box's modal loop dispatches the next
// wake-up, which runs inside the task.
TEST_F(WorkQueueTest, AWakeUpInsideATaskGoesOnWithTheTasksTakenBeforeItsOwn) {
  queue_.push([this] {
    log_.push_back("box opens");
    queue_.push(logs("queued while the box is up"));
    queue_.push([] { throw std::runtime_error("inside the box"); });
    EXPECT_EQ(queue_.runQueued(), 1u) << "the inner wake-up";
    log_.push_back("box closed");
  });
  queue_.push(logs("second"));
  queue_.push(logs("third"));

  EXPECT_EQ(queue_.runQueued(), 0u);
  EXPECT_EQ(log_, (std::vector<std::string>{"box opens", "second", "third", "queued while the box is up",
                                            "box closed"}))
      << "each task once, in the order queued";
  EXPECT_TRUE(queue_.empty());
  queue_.runQueued();
  EXPECT_EQ(log_.size(), 5u) << "nothing runs twice";
}

TEST(WorkQueue, TasksFromManyThreadsAllRunEachThreadsInItsOwnOrder) {
  testing::StdTaskLock lock;
  WorkQueue queue(lock);
  constexpr int kThreads = 4;
  constexpr int kTasksEach = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&queue, &seen, t] {
      for (int i = 0; i < kTasksEach; ++i) queue.push([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  // The owning thread wakes up while the others still queue.
  while (true) {
    queue.runQueued();
    bool done = true;
    for (const auto& s : seen) done = done && s.size() == static_cast<std::size_t>(kTasksEach);
    if (done) break;
    std::this_thread::yield();
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kTasksEach)) << "thread " << t;
    for (int i = 0; i < kTasksEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace player
