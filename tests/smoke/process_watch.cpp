/*
 * Starts programs inside a job object and keeps a history of the processes in it, built from the
 * reports the job posts to a completion port. create() ties the port to the job before start() can
 * put a process there, so the first start is reported too. waitForEvent() takes reports off the
 * port and hands them to started(), which appends an entry, and ended(), which fills in its exit
 * code; reconcile() fills gaps from the job's own list and the open handles. Entries are never
 * removed, and one without an exit code counts as running. Nothing here locks, so calls on one
 * watch must not overlap.
 */
#include "process_watch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/portable/path_compare.h"
#include "base/system_error.h"
#include "base/wide_text.h"

namespace smoke {
namespace {

std::string imageOf(HANDLE process) {
  std::wstring path(32768, L'\0');
  // Goes in as the buffer's capacity and comes back as the path's length without the terminator,
  // which the resize then cuts to.
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  path.resize(size);
  return player::toUtf8(path);
}

// Completion keys tell this watch's job from anything else on the port.
constexpr ULONG_PTR kJobKey = 1;

}  // namespace

player::Result<std::unique_ptr<ProcessWatch>> ProcessWatch::create() {
  std::unique_ptr<ProcessWatch> watch(new ProcessWatch());
  watch->job_.reset(CreateJobObjectW(nullptr, nullptr));
  if (!watch->job_) return player::lastSystemError();
  watch->port_.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!watch->port_) return player::lastSystemError();
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
  association.CompletionKey = reinterpret_cast<PVOID>(kJobKey);
  association.CompletionPort = watch->port_.get();
  if (!SetInformationJobObject(watch->job_.get(), JobObjectAssociateCompletionPortInformation, &association,
                               sizeof association)) {
    return player::lastSystemError();
  }
  // The browser may move its own children into jobs of its own.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // A child leaves the job only when it is created with CREATE_BREAKAWAY_FROM_JOB; from then on
  // neither the reports nor the job's list show it.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  SetInformationJobObject(watch->job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return watch;
}

player::Result<player::UniqueHandle> ProcessWatch::start(const std::string& exe,
                                                         const std::string& commandLine,
                                                         const std::string& folder) {
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  std::wstring line = player::toWide(commandLine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  // Suspended until it is in the job, so that nothing it starts escapes.
  if (!CreateProcessW(player::toWide(exe).c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                      nullptr, player::toWide(folder).c_str(), &startup, &created)) {
    return player::lastSystemError();
  }
  player::UniqueHandle process(created.hProcess);
  player::UniqueHandle thread(created.hThread);
  if (!AssignProcessToJobObject(job_.get(), process.get())) {
    // Read before TerminateProcess, which may replace the last error. Without the termination the
    // process would stay suspended for good.
    const player::Error error = player::lastSystemError();
    TerminateProcess(process.get(), 1);
    return error;
  }
  ResumeThread(thread.get());
  return process;
}

// Only the first read waits; later ones take what is queued. With a limit of 500 ms and a start
// and an end already queued, two reads succeed at once, the third fails with a wait of 0, and the
// result is true. Job messages of other kinds also count as an event, though they change no entry.
bool ProcessWatch::waitForEvent(std::chrono::milliseconds limit) {
  bool any = false;
  DWORD wait = static_cast<DWORD>(limit.count());
  for (;;) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    if (!GetQueuedCompletionStatus(port_.get(), &message, &key, &detail, wait)) {
      learnImages();
      return any;
    }
    wait = 0;  // then only what has already come
    if (key != kJobKey) continue;
    any = true;
    // For these reports the "overlapped" pointer carries the process id.
    const auto id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail));
    if (message == JOB_OBJECT_MSG_NEW_PROCESS) started(id);
    if (message == JOB_OBJECT_MSG_EXIT_PROCESS || message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) ended(id);
  }
}

void ProcessWatch::started(DWORD id) {
  WatchedProcess process;
  process.id = id;
  // When the process cannot be opened the entry stays, with no handle and no image, so its id is
  // still known to reconcile().
  process.handle.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (process.handle) process.image = imageOf(process.handle.get());
  processes_.push_back(std::move(process));
}

void ProcessWatch::learnImages() {
  for (WatchedProcess& process : processes_) {
    if (process.image.empty() && process.handle) process.image = imageOf(process.handle.get());
  }
}

// Searches from the newest entry, since Windows may reuse the id of a process that was never
// opened. If reconcile() has already stored the exit code, a late report passes over that entry
// and changes nothing.
void ProcessWatch::ended(DWORD id) {
  learnImages();
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
    if (it->id != id || it->exitCode) continue;
    DWORD code = 0;
    if (it->handle && GetExitCodeProcess(it->handle.get(), &code)) it->exitCode = code;
    return;
  }
}

// The pointer leads into processes_, so it holds only until the next started() call, which may
// move the entries.
const WatchedProcess* ProcessWatch::latestOf(const std::string& image) const {
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
    if (player::sameLexicalPath(it->image, image)) return &*it;
  }
  return nullptr;
}

// The ids of the processes now in the job, or nothing when the job does not
// say.
std::vector<DWORD> ProcessWatch::jobProcesses() const {
  // The list's header is followed by as many ids as fit; grown until all do.
  std::vector<ULONG_PTR> buffer(64);
  for (;;) {
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR));
    if (QueryInformationJobObject(job_.get(), JobObjectBasicProcessIdList, list, bytes, nullptr) ||
        GetLastError() == ERROR_MORE_DATA) {
      if (list->NumberOfAssignedProcesses > list->NumberOfProcessIdsInList) {
        // In a 64-bit build the header fills one of the 64 elements, leaving room for 63 ids. With
        // 100 processes assigned, the buffer grows to 64 + 100 + 16 = 180; the 16 spare ones allow
        // for processes started before the next query.
        buffer.resize(buffer.size() + list->NumberOfAssignedProcesses + 16);
        continue;
      }
      std::vector<DWORD> ids;
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
        ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
      return ids;
    }
    return {};
  }
}

int ProcessWatch::reconcile() {
  // Queued reports are taken in first, so that they are not counted as missed.
  waitForEvent(std::chrono::milliseconds(0));
  int found = 0;
  for (const DWORD id : jobProcesses()) {
    const bool known = std::any_of(processes_.begin(), processes_.end(), [&](const WatchedProcess& process) {
      // An ended entry with the same id does not count: the id then belongs to a new process.
      return process.id == id && !process.exitCode;
    });
    if (!known) {
      started(id);
      ++found;
    }
  }
  for (WatchedProcess& process : processes_) {
    DWORD code = 0;
    // The wait comes first because GetExitCodeProcess gives STILL_ACTIVE (259) for a running
    // process, which would otherwise be stored as its exit code.
    if (process.exitCode || !process.handle || WaitForSingleObject(process.handle.get(), 0) != WAIT_OBJECT_0)
      continue;
    if (GetExitCodeProcess(process.handle.get(), &code)) {
      process.exitCode = code;
      ++found;
    }
  }
  return found;
}

std::vector<DWORD> ProcessWatch::runningNamed(const std::string& fileName) {
  reconcile();
  std::vector<DWORD> ids;
  for (const WatchedProcess& process : processes_) {
    if (process.exitCode || process.image.empty()) continue;
    const std::string name =
        player::toUtf8(std::filesystem::path(player::toWide(process.image)).filename().wstring());
    // Ordinal comparison ignores case without depending on the user's locale. The whole name must
    // match: "player.exe" finds "C:\Apps\Player.exe", but "player" does not.
    if (CompareStringOrdinal(player::toWide(name).c_str(), -1, player::toWide(fileName).c_str(), -1, TRUE) ==
        CSTR_EQUAL)
      ids.push_back(process.id);
  }
  return ids;
}

std::string describeExitCode(DWORD code) {
  struct Known {
    DWORD code;
    const char* meaning;
  };
  static const Known crashes[] = {
      {0xC0000005, "access violation"}, {0xC0000409, "stack buffer overrun or fail-fast"},
      {0xC00000FD, "stack overflow"},   {0xC000001D, "illegal instruction"},
      {0xC0000135, "a DLL not found"},  {0xC0000142, "a DLL failed to initialise"},
      {0x80000003, "breakpoint"},       {0xC0000374, "heap corruption"},
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  // The table comes before the range test because 0x80000003 lies below 0xC0000000 and would
  // otherwise read as a plain exit code. A status not listed, such as 0xC0000006, becomes
  // "0xC0000006 (a crash)".
  for (const Known& known : crashes) {
    if (known.code == code) return std::string(hex) + " (a crash: " + known.meaning + ")";
  }
  if (code >= 0xC0000000) return std::string(hex) + " (a crash)";
  return "exit code " + std::to_string(code);
}

}  // namespace smoke
