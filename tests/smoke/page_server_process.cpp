/*
 * Runs one child command at a time inside a kill-on-close job, and probes a loopback port to tell
 * whether anything answers there. start makes the job, launches the command suspended, puts it in
 * the job and only then lets it run; stop ends the whole job and drops both handles. running looks
 * at the process and listening at the port, and the two can disagree: a command that has just
 * started may not listen yet, and another program may hold the port.
 */
#include "page_server_process.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// (winsock2.h first: windows.h alone would bring the old winsock in.)
#include <windows.h>

#include "base/system_error.h"
#include "base/wide_text.h"

namespace smoke {

PageServer::PageServer(unsigned short port) : port_(port) {
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
}

PageServer::~PageServer() {
  stop();
  WSACleanup();
}

player::MaybeError PageServer::start(const std::string& commandLine) {
  stop();
  job_.reset(CreateJobObjectW(nullptr, nullptr));
  if (!job_) return player::Error{"cannot make a job for the page server: " + player::lastSystemError().text};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // With this limit, closing the last handle to the job ends its processes, so the server does not
  // outlive a driver that exits without calling stop.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  // CreateProcessW may write into the command line it gets, so it needs a modifiable buffer of its
  // own.
  std::wstring line = player::toWide(commandLine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // Its output goes where the driver's goes, unless the command redirects it.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                      &startup, &started)) {
    return player::Error{"cannot start the page server (" + commandLine +
                         "): " + player::lastSystemError().text};
  }
  player::UniqueHandle thread(started.hThread);
  process_.reset(started.hProcess);
  // Children join the job only if their parent is in it when it starts them. Still suspended, the
  // process cannot have started any yet.
  if (!AssignProcessToJobObject(job_.get(), process_.get())) {
    // Outside the job, closing the job would not end this process; it would stay behind,
    // suspended.
    TerminateProcess(process_.get(), 1);
    return player::Error{"cannot put the page server in its job: " + player::lastSystemError().text};
  }
  ResumeThread(thread.get());
  return std::nullopt;
}

void PageServer::stop() {
  if (job_) {
    TerminateJobObject(job_.get(), 1);
    // Terminating a job does not wait for its processes to be gone. The wait is bounded, so a
    // process that will not end cannot hang the driver.
    if (process_) WaitForSingleObject(process_.get(), 10000);
  }
  process_.reset();
  job_.reset();
}

bool PageServer::running() const {
  // A zero timeout only polls: a process handle is signalled once the process has ended, so a
  // timeout means it still runs.
  return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

bool PageServer::listening() const {
  const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (probe == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool accepted = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  closesocket(probe);
  return accepted;
}

}  // namespace smoke
