/*
 * Hands tasks to a window's message loop.
 */
#include "window/window_work_queue.h"

#include <utility>

namespace player {

void WindowWorkQueue::queue(WorkQueue::Task task) {
  queue_.push(std::move(task));
  // Posted after the push so the handler finds the task.
  PostMessageW(window_, kWakeUpMessage, 0, 0);
}

}  // namespace player
