/*
 * Binds and finds functions by a linear search under one lock, so a lookup never meets a
 * half-replaced entry.
 */
#include "window/host_function_table.h"

#include <algorithm>
#include <mutex>

namespace player {

void HostFunctionTable::put(const std::string& name, HostFunction function) {
  std::lock_guard<SlimLock> guard(lock_);
  // Searching first keeps names unique: binding a name twice overwrites its entry in place.
  auto found = std::find_if(functions_.begin(), functions_.end(),
                            [&name](const auto& entry) { return entry.first == name; });
  if (found != functions_.end())
    found->second = std::move(function);
  else
    functions_.emplace_back(name, std::move(function));
}

std::optional<HostFunction> HostFunctionTable::find(std::string_view name) const {
  std::lock_guard<SlimLock> guard(lock_);
  auto found = std::find_if(functions_.begin(), functions_.end(),
                            [name](const auto& entry) { return entry.first == name; });
  if (found == functions_.end()) return std::nullopt;
  // The copy is made before the guard releases the lock.
  return found->second;
}

}  // namespace player
