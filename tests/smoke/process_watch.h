#pragma once
// The processes of one smoke run, followed from their start: the driver
// starts the test edition inside a job, so every process it starts in turn
// (the installed copy, its restarts, PowerShell, the browser) joins the job,
// and the job reports each start and end on a completion port. A process is
// opened the moment its start is reported, so its exit code can be read
// however soon it dies. Its image path is read as soon as the system gives it.
// The job's reports are not guaranteed to arrive (the port's queue can
// overflow): before the watch says what runs, it checks its list against
// the job's own list of processes.
#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/portable/error.h"

namespace smoke {

struct WatchedProcess {
  DWORD id = 0;
  std::string image;  // the executable's full path; empty when it could not be read
  player::UniqueHandle handle;
  std::optional<DWORD> exitCode;  // set once the process has ended
};

class ProcessWatch {
 public:
  static player::Result<std::unique_ptr<ProcessWatch>> create();

  // Starts `exe` in the job, in `folder`, with `commandLine` (the program's
  // name first). Gives the new process's handle.
  player::Result<player::UniqueHandle> start(const std::string& exe, const std::string& commandLine,
                                             const std::string& folder);

  // Waits at most `limit` for the job's next report and takes in every
  // report that has come. Gives whether any came.
  bool waitForEvent(std::chrono::milliseconds limit);

  // The process last started from `image`, if any has been.
  const WatchedProcess* latestOf(const std::string& image) const;

  // The ids of the processes still running whose executable has the file
  // name `fileName` (case aside), in the order they started; the job's own
  // process list consulted first.
  std::vector<DWORD> runningNamed(const std::string& fileName);

  // Takes in what the job's reports missed: a process in the job's list
  // that no report announced, and the end of a followed process that no
  // report told. Gives how many it found.
  int reconcile();

 private:
  ProcessWatch() = default;
  void started(DWORD id);
  void ended(DWORD id);
  // A process just started may not tell its image yet: asked again later.
  void learnImages();
  std::vector<DWORD> jobProcesses() const;

  player::UniqueHandle job_;
  player::UniqueHandle port_;
  std::vector<WatchedProcess> processes_;
};

// An exit code as a person reads it: "exit code 1", or for the status a
// crash leaves, "0xC0000005 (a crash: access violation)".
std::string describeExitCode(DWORD code);

}  // namespace smoke
