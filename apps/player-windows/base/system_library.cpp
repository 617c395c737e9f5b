#include "base/system_library.h"

namespace player::system {
namespace {

// One module handle per DLL, loaded at the first request for it.
template <SystemDll Dll>
HMODULE loadedOnce(const wchar_t* fileName) {
  static const HMODULE module = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module;
}

}  // namespace

HMODULE systemDll(SystemDll dll) {
  switch (dll) {
    case SystemDll::user32: return loadedOnce<SystemDll::user32>(L"user32.dll");
    case SystemDll::kernel32: return loadedOnce<SystemDll::kernel32>(L"kernel32.dll");
    case SystemDll::ntdll: return loadedOnce<SystemDll::ntdll>(L"ntdll.dll");
    case SystemDll::crypt32: return loadedOnce<SystemDll::crypt32>(L"crypt32.dll");
    case SystemDll::dwmapi: return loadedOnce<SystemDll::dwmapi>(L"dwmapi.dll");
    case SystemDll::iphlpapi: return loadedOnce<SystemDll::iphlpapi>(L"iphlpapi.dll");
    // winhttp and wintrust import crypt32. Windows resolves those imports
    // from System32 like the DLL itself, but Wine looks in the program's
    // folder first; with crypt32 already loaded from System32, the import is
    // that one.
    case SystemDll::winhttp:
      systemDll(SystemDll::crypt32);
      return loadedOnce<SystemDll::winhttp>(L"winhttp.dll");
    case SystemDll::wintrust:
      systemDll(SystemDll::crypt32);
      return loadedOnce<SystemDll::wintrust>(L"wintrust.dll");
  }
  return nullptr;
}

}  // namespace player::system
