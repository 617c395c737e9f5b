#pragma once
// The window as the page bridge sees it, for tests outside Windows (host
// unit tests, the fuzzer, the node driver): bound functions in a table, the
// window's own work queue, and scripts handed to a callback. Header-only and
// portable.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/portable/bridge.h"
#include "bridge/portable/page_handlers.h"
#include "support/std_task_lock.h"
#include "window/portable/work_queue.h"

namespace player::testing {

class RecordingBridgeHost : public BridgeHost {
 public:
  // Each script the program runs in the document; by default kept in `scripts`.
  std::function<void(const std::string&)> onScript = [this](const std::string& s) { scripts.push_back(s); };
  std::vector<std::string> scripts;
  std::map<std::string, HostFunction, std::less<>> functions;
  // Tasks that threw: the queue drops them as the window does, and a test
  // or the fuzzer decides whether that is a fault.
  std::size_t thrownTasks = 0;

  // Binds the program's own three handlers over `actions`, in the program's
  // order; returns their names.
  std::vector<std::string> bindPageHandlers(std::string displayName, PageActions& actions) {
    std::vector<std::string> names;
    for (NamedHostFunction& f : pageHostFunctions(std::move(displayName), *this, actions)) {
      names.push_back(f.name);
      functions[f.name] = std::move(f.function);
    }
    return names;
  }

  std::optional<HostFunction> hostFunction(std::string_view name) override {
    auto it = functions.find(name);
    if (it == functions.end()) return std::nullopt;
    return it->second;
  }
  void queueTask(std::function<void()> task) override { queue_.push(std::move(task)); }
  void runScript(const std::string& script) override { onScript(script); }

  bool idle() const { return queue_.empty(); }

  // One wake-up of the window: the tasks queued so far run in order; tasks
  // they queue wait for the next wake-up.
  void runQueuedTasks() { thrownTasks += queue_.runQueued(); }

  // Wake-ups until nothing is queued.
  void runAllTasks() {
    while (!idle()) runQueuedTasks();
  }

 private:
  StdTaskLock lock_;
  WorkQueue queue_{lock_};
};

}  // namespace player::testing
