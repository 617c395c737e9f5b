// Benchmark driver (not a test): one real download and exchange through the
// update's seam, then the time taken and the process's peak memory.
#include <windows.h>
// psapi.h needs windows.h before it.
#include <psapi.h>

#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/wide_text.h"
#include "update/self_update.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: update_bench <address> <stand-in running executable>\n");
    return 2;
  }
  std::string exe = player::toUtf8(argv[2]);
  player::UpdateContext context{[&]() -> player::Result<std::string> { return exe; },
                                []() -> player::MaybeError { return std::nullopt; }};
  auto start = std::chrono::steady_clock::now();
  player::MaybeError error = player::updateWith(player::toUtf8(argv[1]), context);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PROCESS_MEMORY_COUNTERS memory{};
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
  std::printf("seconds=%.3f peak_working_set=%llu peak_pagefile=%llu error=%s\n", seconds,
              static_cast<unsigned long long>(memory.PeakWorkingSetSize),
              static_cast<unsigned long long>(memory.PeakPagefileUsage),
              error ? error->text.c_str() : "none");
  return error ? 1 : 0;
}
