#pragma once
// Move-only owners for Win32 handles: one declaration line per kind. Copying
// is deleted so that no handle is ever closed twice.
#include <windows.h>

#include <utility>

namespace player {

template <class Traits>
class UniqueHandleOf {
 public:
  using Type = typename Traits::Type;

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

  Type get() const { return value_; }
  // Closes what is held, then hands out the address for an out parameter.
  Type* put() {
    reset();
    return &value_;
  }
  Type release() { return std::exchange(value_, Traits::invalid()); }
  void reset(Type value = Traits::invalid()) {
    Type old = std::exchange(value_, value);
    if (old != Traits::invalid()) Traits::close(old);
  }
  explicit operator bool() const { return value_ != Traits::invalid(); }

 private:
  Type value_ = Traits::invalid();
};

struct KernelHandleTraits {  // processes, threads, mutexes, events: null when absent
  using Type = HANDLE;
  static Type invalid() { return nullptr; }
  static void close(Type h) { CloseHandle(h); }
};
struct FileHandleTraits {  // CreateFileW: INVALID_HANDLE_VALUE when absent
  using Type = HANDLE;
  static Type invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Type h) { CloseHandle(h); }
};
struct RegistryKeyTraits {
  using Type = HKEY;
  static Type invalid() { return nullptr; }
  static void close(Type h) { RegCloseKey(h); }
};
struct ModuleTraits {  // LoadLibrary
  using Type = HMODULE;
  static Type invalid() { return nullptr; }
  static void close(Type h) { FreeLibrary(h); }
};
struct WindowTraits {  // CreateWindowExW; a window already gone is left alone
  using Type = HWND;
  static Type invalid() { return nullptr; }
  static void close(Type h) {
    if (IsWindow(h)) DestroyWindow(h);
  }
};
struct LocalMemoryTraits {  // CommandLineToArgvW, FormatMessageW buffers
  using Type = HLOCAL;
  static Type invalid() { return nullptr; }
  static void close(Type h) { LocalFree(h); }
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

using UniqueHandle = UniqueHandleOf<KernelHandleTraits>;
using UniqueFile = UniqueHandleOf<FileHandleTraits>;
using UniqueHKey = UniqueHandleOf<RegistryKeyTraits>;
using UniqueModule = UniqueHandleOf<ModuleTraits>;
using UniqueWindow = UniqueHandleOf<WindowTraits>;
using UniqueLocal = UniqueHandleOf<LocalMemoryTraits>;

}  // namespace player
