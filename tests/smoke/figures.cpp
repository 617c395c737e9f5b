#include "figures.h"

#include <psapi.h>

#include <cstdio>

namespace smoke {
namespace {

unsigned long long ticks(const FILETIME& time) {
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

std::chrono::milliseconds runningFor(const player::UniqueHandle& process) {
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!process || !GetProcessTimes(process.get(), &created, &ended, &kernel, &user)) return {};
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  if (ticks(now) < ticks(created)) return {};
  return std::chrono::milliseconds((ticks(now) - ticks(created)) / 10000);
}

unsigned long long privateBytes(const std::vector<DWORD>& processes) {
  unsigned long long total = 0;
  for (const DWORD id : processes) {
    const player::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    PROCESS_MEMORY_COUNTERS_EX counters{};
    if (process && GetProcessMemoryInfo(process.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                        sizeof counters))
      total += counters.PrivateUsage;
  }
  return total;
}

ObjectCounts objectCounts(const player::UniqueHandle& process) {
  ObjectCounts counts;
  if (!process) return counts;
  GetProcessHandleCount(process.get(), &counts.handles);
  counts.gdi = GetGuiResources(process.get(), GR_GDIOBJECTS);
  counts.user = GetGuiResources(process.get(), GR_USEROBJECTS);
  return counts;
}

std::string ObjectCounts::describe() const {
  return std::to_string(handles) + " handles, " + std::to_string(gdi) + " GDI, " + std::to_string(user) +
         " USER objects";
}

std::string mebibytes(unsigned long long bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace smoke
