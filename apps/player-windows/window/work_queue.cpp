/*
 * Each task is in the queue before its wake-up is posted, so the window thread finds it when the
 * message arrives; a run reports its failures once, however many.
 */
#include "window/work_queue.h"

#include <utility>

#include "base/debugger_report.h"

namespace player {

void WindowWorkQueue::queue(WorkQueue::Task task) {
  queue_.push(std::move(task));
  PostMessageW(window_, kWakeUpMessage, 0, 0);
}

void WindowWorkQueue::runQueued() noexcept {
  const std::size_t dropped = queue_.runQueued();
  if (dropped == 0) return;
  reportToDebugger(dropped == 1 ? "uma tarefa da janela falhou e foi pulada"
                                : "tarefas da janela falharam e foram puladas");
}

}  // namespace player
