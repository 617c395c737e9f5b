#pragma once
// The window as the page bridge sees it, for tests outside Windows (host
// unit tests, the fuzzer, the node driver): bound functions in a table, a
// work queue that runs exactly as the window's does, and scripts handed to
// a callback. Header-only and portable.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/portable/bridge.h"
#include "bridge/portable/page_handlers.h"

namespace player::testing {

class RecordingBridgeHost : public BridgeHost {
 public:
  // Each script the program runs in the document; by default kept in `scripts`.
  std::function<void(const std::string&)> onScript = [this](const std::string& s) { scripts.push_back(s); };
  std::vector<std::string> scripts;
  std::map<std::string, HostFunction, std::less<>> functions;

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
  void queueTask(std::function<void()> task) override { queue_.push_back(std::move(task)); }
  void runScript(const std::string& script) override { onScript(script); }

  bool idle() const { return queue_.empty(); }

  // One wake-up of the window: the tasks queued so far run in order; tasks
  // they queue wait for the next wake-up, as in the window.
  void runQueuedTasks() {
    std::vector<std::function<void()>> taken;
    taken.swap(queue_);
    for (auto& task : taken) task();
  }

  // Wake-ups until nothing is queued.
  void runAllTasks() {
    while (!idle()) runQueuedTasks();
  }

 private:
  std::vector<std::function<void()>> queue_;
};

}  // namespace player::testing
