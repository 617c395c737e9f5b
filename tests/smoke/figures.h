#pragma once
// What the driver measures of the running test edition and its browser,
// printed as figures (never a pass or a fail): how long a process has run,
// the private memory of a set of processes, and a process's handles and GUI
// objects.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/handles.h"

namespace smoke {

// How long ago `process` started (zero when the system does not say).
std::chrono::milliseconds runningFor(const player::UniqueHandle& process);

// The private memory (commit charge) of the processes, added up, in bytes;
// the processes that could not be read are not counted.
unsigned long long privateBytes(const std::vector<DWORD>& processes);

struct ObjectCounts {
  DWORD handles = 0;  // where the process's own count says 0, the system's table's
  DWORD gdi = 0;      // GDI objects (GetGuiResources)
  DWORD user = 0;     // USER objects
  std::string describe() const;
};
ObjectCounts objectCounts(const player::UniqueHandle& process);

// Bytes as "123.4 MiB".
std::string mebibytes(unsigned long long bytes);

}  // namespace smoke
