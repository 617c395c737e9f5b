// Procedures bound by name at first use: every DLL comes from System32, the
// declared procedures answer, and a procedure that cannot be found gives a
// zero result with ERROR_PROC_NOT_FOUND instead of a call through null.
#include "base/system_library.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "base/system_procedures.h"
#include "update/winhttp_procedures.h"

namespace player::system {
namespace {

// Takes its argument by value and changes that copy, so the caller's string stays as it was.
std::wstring lowered(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring folderOf(HMODULE module) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring text(path, length);
  return lowered(text.substr(0, text.find_last_of(L'\\')));
}

TEST(SystemLibrary, EveryDllComesFromSystem32) {
  wchar_t system32[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system32, MAX_PATH);
  const std::wstring expected = lowered(std::wstring(system32, length));
  for (SystemDll dll : {SystemDll::user32, SystemDll::kernel32, SystemDll::ntdll, SystemDll::winhttp,
                        SystemDll::wintrust, SystemDll::crypt32, SystemDll::dwmapi}) {
    const HMODULE module = systemDll(dll);
    ASSERT_NE(module, nullptr) << static_cast<int>(dll);
    EXPECT_EQ(folderOf(module), expected) << static_cast<int>(dll);
    // A second request must give the same handle.
    EXPECT_EQ(systemDll(dll), module) << "loaded once";
  }
}

TEST(SystemLibrary, DeclaredProceduresAnswer) {
  EXPECT_GT(tickCount64(), 0u);
  OSVERSIONINFOEXW version{};
  // The caller has to fill in the size, as it tells the function which version structure it was
  // given.
  version.dwOSVersionInfoSize = sizeof(version);
  // The result is an NTSTATUS, where 0 means success, not a BOOL.
  EXPECT_EQ(rtlGetVersion(&version), 0);
  EXPECT_GE(version.dwMajorVersion, 6u);

  // Opening a session sends nothing over the network, so the test needs no connection.
  const HINTERNET session = winhttp::WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                                 WINHTTP_NO_PROXY_BYPASS, 0);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(winhttp::WinHttpCloseHandle(session));
}

TEST(SystemLibrary, AMissingProcedureGivesZeroAndProcNotFound) {
  // The three signatures cover a number, a pointer and no result at all. For the last one, the
  // error code is the only sign of the failure.
  constexpr SystemProcedure<SystemDll::user32, "NoSuchProcedureAnywhere", int(HWND, UINT)> missingNumber;
  constexpr SystemProcedure<SystemDll::kernel32, "NoSuchProcedureAnywhere", void*()> missingPointer;
  constexpr SystemProcedure<SystemDll::ntdll, "NoSuchProcedureAnywhere", void(int)> missingVoid;

  // Reset before each call, so that the code read afterwards cannot be left over from the one
  // before.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(missingNumber(nullptr, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(missingPointer(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  SetLastError(ERROR_SUCCESS);
  missingVoid(1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

}  // namespace
}  // namespace player::system
