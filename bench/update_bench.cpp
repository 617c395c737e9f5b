// Benchmark driver (not a test): one real download and exchange through the
// update's seam, then the time taken (to the body being in the file, and for
// the whole update: checks, flush to the disk and exchange included) and the
// process's peak memory.
#include <windows.h>
// psapi.h needs windows.h before it.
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
  // WinHTTP is loaded before the clock starts, as the floor loop's import
  // is: the download is timed, and the library's first load (the program
  // loads it when an update first runs) is given apart.
  const auto loadStart = std::chrono::steady_clock::now();
  LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const double loadSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
  std::string exe = player::toUtf8(argv[2]);
  player::UpdateContext context;
  context.runningExePath = [&]() -> player::Result<std::string> { return exe; };
  context.restart = []() -> player::MaybeError { return std::nullopt; };
  const auto start = std::chrono::steady_clock::now();
  auto secondsSinceStart = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double downloadSeconds = 0;
  context.atStep = [&](player::UpdateStep step) {
    if (step == player::UpdateStep::downloaded) downloadSeconds = secondsSinceStart();
  };
  player::MaybeError error = player::updateWith(player::toUtf8(argv[1]), context);
  const double seconds = secondsSinceStart();
  PROCESS_MEMORY_COUNTERS memory{};
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
  std::printf(
      "winhttp_load_seconds=%.3f download_seconds=%.3f seconds=%.3f peak_working_set=%llu peak_pagefile=%llu "
      "error=%s\n",
      loadSeconds, downloadSeconds, seconds, static_cast<unsigned long long>(memory.PeakWorkingSetSize),
      static_cast<unsigned long long>(memory.PeakPagefileUsage), error ? error->text.c_str() : "none");
  return error ? 1 : 0;
}
