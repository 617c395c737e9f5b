#pragma once
// The functions the program offers the page, by name. Bound on the window
// thread, looked up wherever a page message is handled; the table takes its
// own lock, and a lookup hands out a copy, so a later binding never changes
// a function already in use.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/handles.h"
#include "bridge/portable/bridge.h"

namespace player {

class HostFunctionTable {
 public:
  // Adds the function, or replaces the one of that name.
  void put(const std::string& name, HostFunction function);
  std::optional<HostFunction> find(std::string_view name) const;

 private:
  mutable SlimLock lock_;
  // A handful of names: a list is smaller than a map and as quick.
  std::vector<std::pair<std::string, HostFunction>> functions_;
};

}  // namespace player
