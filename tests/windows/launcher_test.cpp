// The launcher against the real system: the PATH search on real files, and
// what a started child actually receives (this test executable starts itself
// as the child). Quoting against CommandLineToArgvW: command_line_test.cpp.
#include "install/launcher.h"

#include <windows.h>
// The shell headers need windows.h before them.
#include <shellapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/handles.h"
#include "base/identity.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "support/scoped_environment.h"

namespace player {
namespace {

// --- child side: when started by the tests below, report and exit ----------

std::string fileTypeName(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(h)) {
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_DISK: return "disk";
    case FILE_TYPE_PIPE: return "pipe";
    default: return "unknown";
  }
}

// A parent that waits for such a child on a thread of its own and ends
// meanwhile, as a player ends while its PowerShell still runs.
void waitOnAThreadThenEnd(const std::string& mutexName) {
  SetEnvironmentVariableW(L"PLAYER_LAUNCHER_WAIT_THEN_END", nullptr);
  SetEnvironmentVariableW(L"PLAYER_LAUNCHER_NEVER_END", toWide(mutexName).c_str());
  const LPTHREAD_START_ROUTINE wait = [](void*) -> DWORD {
    Result<std::string> self = runningExePath();
    if (self.ok()) std::ignore = startProgram(self.value(), {"--child"}, StartOptions{.wait = true});
    return 0;
  };
  CloseHandle(CreateThread(nullptr, 0, wait, nullptr, 0, nullptr));
  Sleep(3000);
  ExitProcess(0);
}

struct ChildReport {
  ChildReport() {
    const std::string waitThenEnd = environmentVariable("PLAYER_LAUNCHER_WAIT_THEN_END");
    if (!waitThenEnd.empty()) waitOnAThreadThenEnd(waitThenEnd);
    // A child that never ends, holding the test's mutex of the given name,
    // so that the test sees it end (the mutex is then abandoned).
    const std::string neverEnds = environmentVariable("PLAYER_LAUNCHER_NEVER_END");
    if (!neverEnds.empty()) {
      WaitForSingleObject(OpenMutexW(SYNCHRONIZE, FALSE, toWide(neverEnds).c_str()), INFINITE);
      Sleep(INFINITE);
    }
    const std::string report = environmentVariable("PLAYER_LAUNCHER_REPORT");
    if (report.empty()) return;
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    std::ostringstream out;
    out << "stdin=" << fileTypeName(GetStdHandle(STD_INPUT_HANDLE)) << "\n"
        << "stdout=" << fileTypeName(GetStdHandle(STD_OUTPUT_HANDLE)) << "\n"
        << "stderr=" << fileTypeName(GetStdHandle(STD_ERROR_HANDLE)) << "\n"
        << "cwd=" << toUtf8(cwd) << "\n"
        << "marker=" << environmentVariable("PLAYER_LAUNCHER_MARKER") << "\n"
        << "module path=" << (environmentVariableExists("PSModulePath") ? "inherited" : "none") << "\n";
    // Was the parent's inheritable event handed down? Its value comes in the environment.
    const std::string leaked = environmentVariable("PLAYER_LAUNCHER_INHERITABLE");
    if (!leaked.empty()) {
      HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(leaked)));
      DWORD flags = 0;
      out << "inherited=" << (GetHandleInformation(h, &flags) ? "yes" : "no") << "\n";
    }
    std::ofstream(std::filesystem::path(toWide(report))) << out.str();
    ExitProcess(0);
  }
} childReport;

// --- helpers --------------------------------------------------------------

std::wstring tempFolder(const wchar_t* name) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::wstring folder = std::wstring(base) + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

void touch(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(h);
}

std::string readFile(const std::wstring& path) {
  std::ifstream in{std::filesystem::path(path)};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Ends the processes `parent` started: a child left behind by a failed test.
void endChildrenOf(DWORD parent) {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID != parent) continue;
    UniqueHandle child(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
    if (child) TerminateProcess(child.get(), 1);
  }
}

// --- tests ----------------------------------------------------------------

TEST(ProgramSearch, FindsAlongPathButNeverInTheCurrentFolder) {
  testing::ScopedEnvironment environment;
  const std::wstring onPath = tempFolder(L"launcher-onpath");
  const std::wstring current = tempFolder(L"launcher-current");
  touch(onPath + L"\\standin.exe");
  touch(current + L"\\standin.exe");
  touch(current + L"\\onlyhere.exe");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(current.c_str());
  environment.set("PATHEXT", ".COM;.EXE");
  environment.set("PATH", toUtf8(onPath));
  environment.unset("NoDefaultCurrentDirectoryInExePath");

  EXPECT_FALSE(resolveProgram("onlyhere").ok());
  EXPECT_FALSE(resolveProgram("standin").ok()) << "another file of that name in the current folder";
  environment.set("NoDefaultCurrentDirectoryInExePath", "");
  Result<std::string> found = resolveProgram("standin");
  ASSERT_TRUE(found.ok()) << found.error().text;
  EXPECT_EQ(toWide(found.value()), onPath + L"\\standin.exe");

  environment.set("PATH", "relative-folder;" + toUtf8(onPath));
  CreateDirectoryW(L"relative-folder", nullptr);
  touch(L"relative-folder\\standin.exe");
  EXPECT_FALSE(resolveProgram("standin").ok()) << "found through a relative PATH entry";
  SetCurrentDirectoryW(previous);
}

TEST(StartProgram, ChildGetsNullStdHandlesEnvironmentAndFolderButNoOtherHandle) {
  testing::ScopedEnvironment environment;
  const std::wstring folder = tempFolder(L"launcher-child folder");
  const std::wstring report = folder + L"\\report.txt";
  DeleteFileW(report.c_str());

  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  environment.set("PLAYER_LAUNCHER_INHERITABLE", toUtf8(std::to_wstring(reinterpret_cast<uintptr_t>(event))));
  environment.set("PLAYER_LAUNCHER_REPORT", toUtf8(report));
  environment.set("PLAYER_LAUNCHER_MARKER", "Rádio ✓");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(folder.c_str());

  Result<std::string> self = runningExePath();
  ASSERT_TRUE(self.ok());
  MaybeError failed = startProgram(self.value(), {"--child"}, StartOptions{.wait = true});
  SetCurrentDirectoryW(previous);
  CloseHandle(event);
  ASSERT_FALSE(failed) << failed->text;

  const std::string text = readFile(report);
  EXPECT_NE(text.find("stdin=char\nstdout=char\nstderr=char\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cwd=" + toUtf8(folder)), std::string::npos) << text;
  EXPECT_NE(text.find("marker=Rádio ✓"), std::string::npos) << text;
  EXPECT_NE(text.find("inherited=no"), std::string::npos) << text;
}

TEST(StartProgram, VariablesNamedUnsetAreLeftOutOfTheChildsEnvironmentAlone) {
  testing::ScopedEnvironment environment;
  const std::wstring folder = tempFolder(L"launcher-unset");
  const std::wstring report = folder + L"\\report.txt";
  Result<std::string> self = runningExePath();
  ASSERT_TRUE(self.ok());
  environment.set("PLAYER_LAUNCHER_REPORT", toUtf8(report));
  environment.set("PLAYER_LAUNCHER_MARKER", "Rádio ✓");
  environment.set("PSModulePath", "C:\\Program Files\\PowerShell\\7\\Modules");

  for (const bool unset : {false, true}) {
    DeleteFileW(report.c_str());
    StartOptions options{.wait = true};
    if (unset) options.unsetVariables = {"psmodulepath"};  // names compare without regard to case
    MaybeError failed = startProgram(self.value(), {"--child"}, options);
    ASSERT_FALSE(failed) << failed->text;
    const std::string text = readFile(report);
    EXPECT_NE(text.find(unset ? "module path=none" : "module path=inherited"), std::string::npos) << text;
    EXPECT_NE(text.find("marker=Rádio ✓"), std::string::npos) << "the rest passes unchanged: " << text;
  }
  EXPECT_TRUE(environmentVariableExists("PSModulePath")) << "our own environment is untouched";
}

TEST(StartProgram, AWaitLimitEndsAChildThatOutlivesItAndSaysSo) {
  Result<std::string> self = runningExePath();
  ASSERT_TRUE(self.ok());
  const std::string mutexName = "Local\\launcher-never-ends-" + std::to_string(GetCurrentProcessId());
  struct Case {
    const char* what;
    bool childEnds;
    unsigned long limitMs;
  };
  // A bound of seconds: a child started under Wine on a busy machine may
  // take a second or two before it holds its mutex.
  const Case cases[] = {
      {"a child that never ends", false, 5000},
      {"a child that ends in time", true, 60000},
  };
  // Made here, so that it outlives the child.
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, toWide(mutexName).c_str()));
  ASSERT_TRUE(mutex);
  for (const Case& c : cases) {
    testing::ScopedEnvironment environment;
    if (c.childEnds)
      environment.set("PLAYER_LAUNCHER_REPORT", toUtf8(tempFolder(L"launcher-limit") + L"\\report.txt"));
    if (!c.childEnds) environment.set("PLAYER_LAUNCHER_NEVER_END", mutexName);
    const ULONGLONG started = GetTickCount64();
    MaybeError failed =
        startProgram(self.value(), {"--child"}, StartOptions{.wait = true, .waitLimitMs = c.limitMs});
    const ULONGLONG waited = GetTickCount64() - started;
    if (c.childEnds) {
      EXPECT_FALSE(failed) << c.what << ": " << failed->text;
      continue;
    }
    ASSERT_TRUE(failed) << c.what;
    EXPECT_EQ(failed->text, systemError(ERROR_TIMEOUT).text) << c.what;
    EXPECT_GE(waited + 100, c.limitMs) << c.what << ": gave up before the bound";
    // Ended, not left running: the mutex it held is abandoned.
    const DWORD state = WaitForSingleObject(mutex.get(), 10000);
    EXPECT_NE(state, WAIT_OBJECT_0) << c.what << ": never got as far as the mutex";
    EXPECT_EQ(state, WAIT_ABANDONED) << c.what << ": still running";
    ReleaseMutex(mutex.get());
  }
}

TEST(StartProgram, AChildWaitedForEndsWithTheProcessThatStartedIt) {
  Result<std::string> self = runningExePath();
  ASSERT_TRUE(self.ok());
  const std::string mutexName = "Local\\launcher-orphan-" + std::to_string(GetCurrentProcessId());
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, toWide(mutexName).c_str()));
  ASSERT_TRUE(mutex);
  testing::ScopedEnvironment environment;
  environment.set("PLAYER_LAUNCHER_WAIT_THEN_END", mutexName);
  // The parent ends after 3 s, its waiting thread and all. Started here
  // without the launcher, so that no job of this test's own ends the child.
  std::wstring commandLine = L"\"" + toWide(self.value()) + L"\" --child";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &started));
  UniqueHandle parent(started.hProcess);
  CloseHandle(started.hThread);
  ASSERT_EQ(WaitForSingleObject(parent.get(), 60000), WAIT_OBJECT_0);
  // Its child, which never ends by itself, ended with it: the mutex it held is abandoned.
  const DWORD state = WaitForSingleObject(mutex.get(), 10000);
  EXPECT_EQ(state, WAIT_ABANDONED) << (state == WAIT_OBJECT_0 ? "the child never got as far as the mutex"
                                                              : "the child outlived its parent");
  if (state == WAIT_TIMEOUT) endChildrenOf(started.dwProcessId);  // else it holds the test run open
  ReleaseMutex(mutex.get());
}

TEST(StartProgram, ReportsAMissingProgram) {
  MaybeError failed = startProgram("no-such-program-anywhere", {});
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->text.find("no-such-program-anywhere"), std::string::npos);
}

}  // namespace
}  // namespace player
