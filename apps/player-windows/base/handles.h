#pragma once
// Move-only owners for Win32 handles: one declaration line per kind. Copying
// is deleted so that no handle is ever closed twice. Kinds whose close
// procedure is bound on first use (WinHTTP, the certificate store) are
// declared the same way, one line each, beside that binding.
#include <windows.h>

#include <utility>

namespace player {

// `close` frees a held value (a function taking it); `absent` gives the
// value that holds nothing, null when not given. The owner stays the size of
// the handle.
template <class T, auto close, T (*absent)() = nullptr>
class UniqueHandleOf {
 public:
  using Type = T;

  UniqueHandleOf() = default;
  explicit UniqueHandleOf(Type value) : value_(value) {}
  ~UniqueHandleOf() { reset(); }
  UniqueHandleOf(const UniqueHandleOf&) = delete;
  UniqueHandleOf& operator=(const UniqueHandleOf&) = delete;
  UniqueHandleOf(UniqueHandleOf&& other) noexcept : value_(other.release()) {}
  UniqueHandleOf& operator=(UniqueHandleOf&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  static Type none() {
    if constexpr (absent == nullptr) {
      return Type{};
    } else {
      return absent();
    }
  }

  Type get() const { return value_; }
  // Closes what is held, then hands out the address for an out parameter.
  Type* put() {
    reset();
    return &value_;
  }
  Type release() { return std::exchange(value_, none()); }
  void reset(Type value = none()) {
    Type old = std::exchange(value_, value);
    if (old != none()) close(old);
  }
  explicit operator bool() const { return value_ != none(); }

 private:
  Type value_ = none();
};

// A slim reader/writer lock used as a plain mutex: the system's own, so no
// threading library is linked in for one lock. Needs no clean-up.
class SlimLock {
 public:
  SlimLock() = default;
  SlimLock(const SlimLock&) = delete;
  SlimLock& operator=(const SlimLock&) = delete;
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

inline HANDLE noFile() { return INVALID_HANDLE_VALUE; }
// A window already gone is left alone.
inline void destroyWindow(HWND window) {
  if (IsWindow(window)) DestroyWindow(window);
}

using UniqueHandle = UniqueHandleOf<HANDLE, &CloseHandle>;         // processes, threads, mutexes, events
using UniqueFile = UniqueHandleOf<HANDLE, &CloseHandle, &noFile>;  // CreateFileW's
using UniqueFind = UniqueHandleOf<HANDLE, &FindClose, &noFile>;    // FindFirstFileExW's
using UniqueHKey = UniqueHandleOf<HKEY, &RegCloseKey>;
using UniqueModule = UniqueHandleOf<HMODULE, &FreeLibrary>;
using UniqueWindow = UniqueHandleOf<HWND, &destroyWindow>;
using UniqueLocal = UniqueHandleOf<HLOCAL, &LocalFree>;  // CommandLineToArgvW's, FormatMessageW's
using UniqueIcon = UniqueHandleOf<HICON, &DestroyIcon>;
using UniqueBitmap = UniqueHandleOf<HBITMAP, &DeleteObject>;
using UniqueFont = UniqueHandleOf<HFONT, &DeleteObject>;
using UniqueMemoryDc = UniqueHandleOf<HDC, &DeleteDC>;  // CreateCompatibleDC's

}  // namespace player
