/*
 * Measures running processes through Win32 calls and turns the results into numbers or short text.
 * Nothing is kept between calls, so the functions can run in any order. A reading that Windows
 * refuses counts as zero, so a zero can mean none or unknown. Only the handle count has a second
 * source, the system-wide table.
 */
#include "figures.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>

namespace smoke {
namespace {

// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined; high 1
// and low 5 give 4294967301.
unsigned long long ticks(const FILETIME& time) {
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// One entry of the system's handle table (extended form), as ntdll fills it.
struct SystemHandleEntry {
  void* object;
  ULONG_PTR processId;
  ULONG_PTR handle;
  ULONG access;
  USHORT creatorBackTraceIndex;
  USHORT objectType;
  ULONG attributes;
  ULONG reserved;
};
struct SystemHandleTable {
  // Laid over the raw buffer, so field order and widths must stay as ntdll writes them; `count`,
  // not the declared length 1, says how many entries follow.
  ULONG_PTR count;
  ULONG_PTR reserved;
  SystemHandleEntry entries[1];
};
constexpr int kSystemExtendedHandleInformation = 64;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// The process's handles as the system's table of every handle lists them:
// Wine answers GetProcessHandleCount with 0 for another process but keeps
// the table. 0 when the table cannot be read.
DWORD handlesInSystemTable(DWORD processId) {
  using Query = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return 0;
  std::vector<unsigned char> table(1 << 20);
  ULONG needed = 0;
  LONG status;
  // The table can grow between calls, so the size is tried anew each time: 1 MiB becomes 2 MiB, or
  // `needed` if larger.
  while ((status = query(kSystemExtendedHandleInformation, table.data(), static_cast<ULONG>(table.size()),
                         &needed)) == kInfoLengthMismatch)
    table.resize(std::max<std::size_t>(table.size() * 2, needed));
  if (status < 0) return 0;
  const auto* handles = reinterpret_cast<const SystemHandleTable*>(table.data());
  DWORD count = 0;
  for (ULONG_PTR i = 0; i < handles->count; ++i) count += handles->entries[i].processId == processId;
  return count;
}

}  // namespace

std::chrono::milliseconds runningFor(const player::UniqueHandle& process) {
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!process || !GetProcessTimes(process.get(), &created, &ended, &kernel, &user)) return {};
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // A clock set back since the start would make the unsigned difference wrap to a huge time.
  if (ticks(now) < ticks(created)) return {};
  // 10000 units of 100 ns make 1 ms, so 25000000 give 2500 ms.
  return std::chrono::milliseconds((ticks(now) - ticks(created)) / 10000);
}

unsigned long long privateBytes(const std::vector<DWORD>& processes) {
  unsigned long long total = 0;
  for (const DWORD id : processes) {
    const player::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    // PrivateUsage exists only in the extended structure; the size passed tells the call which one
    // it gets.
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
  if (!GetProcessHandleCount(process.get(), &counts.handles) || counts.handles == 0)
    counts.handles = handlesInSystemTable(GetProcessId(process.get()));
  counts.gdi = GetGuiResources(process.get(), GR_GDIOBJECTS);
  counts.user = GetGuiResources(process.get(), GR_USEROBJECTS);
  return counts;
}

std::string ObjectCounts::describe() const {
  return std::to_string(handles) + " handles, " + std::to_string(gdi) + " GDI, " + std::to_string(user) +
         " USER objects";
}

std::string mebibytes(unsigned long long bytes) {
  // Even the largest 64-bit value needs only 20 characters; 1572864 bytes give "1.5 MiB".
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace smoke
