#include "base/system_library.h"

namespace player::system {
namespace {

HMODULE loadFromSystem32(const wchar_t* name) { return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }

}  // namespace

HMODULE systemDll(SystemDll dll) {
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
