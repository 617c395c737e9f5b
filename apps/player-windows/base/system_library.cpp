#include "base/system_library.h"

namespace player::system {
namespace {

HMODULE loadFromSystem32(const wchar_t* name) {
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

HMODULE systemDll(SystemDll dll) {
  // winhttp and wintrust import crypt32. Windows resolves those imports from
  // System32 like the DLL itself, but Wine looks in the program's folder
  // first; with crypt32 already loaded from System32, the import is that one.
  if (dll != SystemDll::crypt32) systemDll(SystemDll::crypt32);
  switch (dll) {
    case SystemDll::winhttp: {
      static const HMODULE module = loadFromSystem32(L"winhttp.dll");
      return module;
    }
    case SystemDll::wintrust: {
      static const HMODULE module = loadFromSystem32(L"wintrust.dll");
      return module;
    }
    case SystemDll::crypt32: {
      static const HMODULE module = loadFromSystem32(L"crypt32.dll");
      return module;
    }
  }
  return nullptr;
}

}  // namespace player::system
