#pragma once
// Procedures of system DLLs that the program binds by name on first call
// rather than importing. For DLLs that are not on Windows' KnownDLLs list
// (winhttp, wintrust, crypt32) this is what keeps them safe: an import would
// have the loader look in the program's own folder first, and the program
// first runs from the download folder, where anyone can drop a DLL. So every
// DLL here is loaded from System32 only, and each procedure is bound by name
// once:
//
//   inline constexpr SystemProcedure<SystemDll::winhttp, "WinHttpOpen", decltype(::WinHttpOpen)> WinHttpOpen;
//
// A DLL or procedure that cannot be found makes the call fail with
// ERROR_PROC_NOT_FOUND as its last error and a zero result (FALSE, null, 0).
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace player::system {

enum class SystemDll { user32, kernel32, ntdll, winhttp, wintrust, crypt32, dwmapi, iphlpapi };

// Loaded once from System32 and kept for the life of the process.
HMODULE systemDll(SystemDll dll);

// A procedure name usable as a template argument.
template <std::size_t N>
struct ProcedureName {
  constexpr ProcedureName(const char (&text)[N]) {
    std::copy_n(text, N, value);
  }  // NOLINT: implicit by design
  char value[N];
};

template <SystemDll Dll, ProcedureName Name, class Signature>
class SystemProcedure;

template <SystemDll Dll, ProcedureName Name, class R, class... A>
class SystemProcedure<Dll, Name, R(A...)> {
 public:
  using Pointer = R (*)(A...);

  R operator()(A... arguments) const {
    static const Pointer procedure = bind();
    if (procedure != nullptr) return procedure(arguments...);
    SetLastError(ERROR_PROC_NOT_FOUND);
    if constexpr (!std::is_void_v<R>) return R{};
  }

 private:
  static Pointer bind() {
    HMODULE module = systemDll(Dll);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Pointer>(reinterpret_cast<void*>(GetProcAddress(module, Name.value)));
  }
};

}  // namespace player::system
