/*
 * Calls Windows functions through pointers looked up by name at run time. Each wrapper keeps its
 * pointer in a function-local static, so the lookup happens on its first call and a failed one,
 * stored as null, is not tried again; the wrapper then returns zero or does nothing.
 */
#include "base/system_procedures.h"

namespace player::system {
namespace {

HMODULE user32() {
  // Loaded once and kept for the life of the process.
  static HMODULE module = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module;
}

HMODULE kernel32() {
  // kernel32.dll is already mapped in a Win32 process, so its handle is fetched without loading
  // it.
  static HMODULE module = GetModuleHandleW(L"kernel32.dll");
  return module;
}

template <class Procedure>
Procedure bind(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // The cast checks nothing: Procedure must match the exported function's signature and calling
  // convention.
  return reinterpret_cast<Procedure>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

int messageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style) {
  using Procedure = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  static Procedure procedure = bind<Procedure>(user32(), "MessageBoxW");
  return procedure ? procedure(owner, text, caption, style) : 0;
}

BOOL showWindow(HWND window, int command) {
  using Procedure = BOOL(WINAPI*)(HWND, int);
  static Procedure procedure = bind<Procedure>(user32(), "ShowWindow");
  return procedure ? procedure(window, command) : FALSE;
}

void setThreadExecutionState(DWORD flags) {
  using Procedure = EXECUTION_STATE(WINAPI*)(EXECUTION_STATE);
  static Procedure procedure = bind<Procedure>(kernel32(), "SetThreadExecutionState");
  if (procedure) procedure(flags);
}

uint64_t tickCount64() {
  using Procedure = ULONGLONG(WINAPI*)();
  static Procedure procedure = bind<Procedure>(kernel32(), "GetTickCount64");
  return procedure ? procedure() : 0;
}

}  // namespace player::system
