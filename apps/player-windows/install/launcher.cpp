#include "install/launcher.h"

#include <windows.h>

#include <memory>

#include "base/environment.h"
#include "base/file_io.h"
#include "base/handles.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "install/portable/command_line.h"
#include "install/portable/environment_block.h"
#include "install/portable/program_search.h"

namespace player {
namespace {

class Win32FileProbe : public FileProbe {
 public:
  bool isFile(const std::string& path) const override { return isRegularFile(path); }

  bool sameFile(const std::string& a, const std::string& b) const override {
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    if (!fileInformation(a, infoA) || !fileInformation(b, infoB)) return false;
    return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
  }

 private:
  static bool fileInformation(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    UniqueFile file(CreateFileW(toWide(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && GetFileInformationByHandle(file.get(), &info);
  }
};

// The null device, inheritable so the child can use it as its std handles.
UniqueFile openNullDevice() {
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  return UniqueFile(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, 0, nullptr));
}

// An attribute list that limits inheritance to the one null-device handle.
struct HandleList {
  std::unique_ptr<char[]> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  HANDLE handles[1] = {};

  ~HandleList() {
    if (list) DeleteProcThreadAttributeList(list);
  }
  bool init(HANDLE inherited) {
    handles[0] = inherited;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage = std::make_unique<char[]>(size);
    auto* candidate = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
    if (!InitializeProcThreadAttributeList(candidate, 1, 0, &size)) return false;
    list = candidate;
    return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof(handles),
                                     nullptr, nullptr);
  }
};

// This process's environment block less the named variables; empty when
// none is named (the child then inherits the block as it is).
std::wstring environmentFor(const std::vector<std::string>& unset) {
  if (unset.empty()) return {};
  wchar_t* own = GetEnvironmentStringsW();
  if (!own) return {};
  size_t length = 0;
  while (own[length] != L'\0' || own[length + 1] != L'\0') ++length;
  std::wstring block(own, length + 2);
  FreeEnvironmentStringsW(own);
  for (const std::string& name : unset) block = environmentBlockWithout(block, toWide(name));
  return block;
}

// A job that ends the child when its last handle closes: a child waited
// for then ends with this process, whatever ends it (a waiting thread is
// not waited for at the process's end). What the child starts in turn is
// left out of the job, as it was before, and lives its own life. Nothing
// where the system refuses a job; the wait's own limit still holds.
UniqueHandle jobEndingWithThisProcess() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
    return UniqueHandle();
  return job;
}

}  // namespace

Result<std::string> resolveProgram(std::string_view program) {
  SearchEnvironment env;
  env.path = environmentVariable("PATH");
  env.pathExt = environmentVariable("PATHEXT");
  env.noDefaultCurrentDirectory = environmentVariableExists("NoDefaultCurrentDirectoryInExePath");
  return findProgram(program, env, Win32FileProbe());
}

MaybeError startProgram(std::string_view program, const std::vector<std::string>& arguments,
                        const StartOptions& options) {
  Result<std::string> found = resolveProgram(program);
  if (!found) return found.error();

  UniqueFile nullDevice = openNullDevice();
  if (!nullDevice) return lastSystemError();
  HandleList inheritance;
  if (!inheritance.init(nullDevice.get())) return lastSystemError();

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullDevice.get();
  startup.StartupInfo.hStdOutput = nullDevice.get();
  startup.StartupInfo.hStdError = nullDevice.get();
  if (options.hidden) {
    startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
  }
  startup.lpAttributeList = inheritance.list;

  DWORD flags = EXTENDED_STARTUPINFO_PRESENT;
  if (options.noWindow) flags |= CREATE_NO_WINDOW;
  std::wstring environment = environmentFor(options.unsetVariables);
  if (!environment.empty()) flags |= CREATE_UNICODE_ENVIRONMENT;

  const std::wstring application = toWide(found.value());
  std::wstring commandLine = toWide(buildCommandLine(program, arguments));
  // Suspended until it is in the job.
  const UniqueHandle job = options.wait ? jobEndingWithThisProcess() : UniqueHandle();
  if (job) flags |= CREATE_SUSPENDED;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                      environment.empty() ? nullptr : environment.data(), nullptr, &startup.StartupInfo,
                      &started))
    return lastSystemError();
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  if (job) {
    AssignProcessToJobObject(job.get(), process.get());  // refused: it merely outlives us
    ResumeThread(thread.get());
  }
  if (options.wait && WaitForSingleObject(process.get(), options.waitLimitMs) == WAIT_TIMEOUT) {
    // A child that never ends must not hold up whoever waits for it, nor
    // linger after the wait gave up on it.
    TerminateProcess(process.get(), 1);
    return systemError(ERROR_TIMEOUT);
  }
  return std::nullopt;
}

}  // namespace player
