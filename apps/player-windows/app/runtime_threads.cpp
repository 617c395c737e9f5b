// The C++ runtime's per-thread exception state and its guards for static
// locals, on Windows' own primitives.
//
// Like app/runtime_failures.cpp, these definitions take the place of the
// runtime library's: being objects of the executable itself, they are found
// before the library is searched. The library's versions sit on the POSIX
// thread layer, and through it (thread-local storage emulation, condition
// variables, read-write locks, thread handling) bring some 25 KB of code
// into the program that nothing else in it uses. The behaviour is the
// same: each thread has its own exception state, and a static local is
// initialised once, other threads waiting until it is; an initialisation
// that throws leaves it to the next caller.
#include <windows.h>

#include <cstdint>
#include <exception>

namespace {

// The runtime's record of the exceptions one thread has in flight; its
// layout is the runtime's.
struct ExceptionState {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

// Each thread's record, freed when the thread ends. The slot is taken at
// the first exception, whenever that is, even while globals are made.
void NTAPI freeExceptionState(void* state) { HeapFree(GetProcessHeap(), 0, state); }

INIT_ONCE exceptionStateSlotTaken = INIT_ONCE_STATIC_INIT;
DWORD exceptionStateSlotIndex = FLS_OUT_OF_INDEXES;

BOOL CALLBACK takeExceptionStateSlot(INIT_ONCE*, void*, void**) {
  exceptionStateSlotIndex = FlsAlloc(freeExceptionState);
  return exceptionStateSlotIndex != FLS_OUT_OF_INDEXES;
}

DWORD exceptionStateSlot() {
  if (!InitOnceExecuteOnce(&exceptionStateSlotTaken, takeExceptionStateSlot, nullptr, nullptr))
    std::terminate();
  return exceptionStateSlotIndex;
}

ExceptionState* exceptionState() {
  const DWORD slot = exceptionStateSlot();
  auto* state = static_cast<ExceptionState*>(FlsGetValue(slot));
  if (state != nullptr) return state;
  state = static_cast<ExceptionState*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ExceptionState)));
  // Without it no exception can be thrown or caught on this thread.
  if (state == nullptr || !FlsSetValue(slot, state)) std::terminate();
  return state;
}

// A static local's guard: the compiler tests the first byte, set once the
// object is made; the second says a thread is making it. One lock for all
// guards, held only to read and change them, never while an object is made,
// so that one initialisation may start another.
SRWLOCK guardLock = SRWLOCK_INIT;
CONDITION_VARIABLE guardChanged = CONDITION_VARIABLE_INIT;

struct GuardBytes {
  std::uint8_t done;
  std::uint8_t underWay;
};

GuardBytes& bytesOf(std::int64_t* guard) { return *reinterpret_cast<GuardBytes*>(guard); }

void finishGuard(std::int64_t* guard, bool done) {
  AcquireSRWLockExclusive(&guardLock);
  GuardBytes& bytes = bytesOf(guard);
  bytes.underWay = 0;
  if (done) __atomic_store_n(&bytes.done, 1, __ATOMIC_RELEASE);
  ReleaseSRWLockExclusive(&guardLock);
  WakeAllConditionVariable(&guardChanged);
}

}  // namespace

extern "C" {

ExceptionState* __cxa_get_globals() noexcept { return exceptionState(); }
ExceptionState* __cxa_get_globals_fast() noexcept { return exceptionState(); }

// 1: the caller makes the object; 0: it is made.
int __cxa_guard_acquire(std::int64_t* guard) {
  GuardBytes& bytes = bytesOf(guard);
  if (__atomic_load_n(&bytes.done, __ATOMIC_ACQUIRE) != 0) return 0;
  AcquireSRWLockExclusive(&guardLock);
  while (bytes.underWay != 0) SleepConditionVariableSRW(&guardChanged, &guardLock, INFINITE, 0);
  const bool done = bytes.done != 0;
  if (!done) bytes.underWay = 1;
  ReleaseSRWLockExclusive(&guardLock);
  return done ? 0 : 1;
}

void __cxa_guard_release(std::int64_t* guard) noexcept { finishGuard(guard, true); }
void __cxa_guard_abort(std::int64_t* guard) noexcept { finishGuard(guard, false); }

}  // extern "C"
