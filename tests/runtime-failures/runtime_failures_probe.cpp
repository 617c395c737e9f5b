// Triggers the C++ runtime's failures in a program built like the player.
//   runtime_failures_probe callbacks   each standard library error raised
//                                      inside a COM callback; prints
//                                      "<case> <HRESULT in hex>" per case
//   runtime_failures_probe terminate   lets a standard library error escape
//   runtime_failures_probe threads     exceptions and static locals on
//                                      several threads at once; prints
//                                      "<case> <outcome>" per case
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "window/webview2/com_callback.h"

namespace {

using namespace webview2;

// Each case raises one of the library's errors; `volatile` keeps the
// compiler from deciding the outcome at build time.
volatile size_t tooFar = 3;

void outOfRange() { (void)std::vector<int>(2).at(tooFar); }
void stringTooLong() {
  std::string text;
  text.reserve(text.max_size() + tooFar);
}
void emptyFunction() { std::function<void()>()(); }
void missingKey() { (void)std::map<int, int>().at(static_cast<int>(tooFar)); }
void outOfMemory() { (void)std::vector<char>(static_cast<size_t>(1) << (60 + tooFar % 3)); }

int callbacks() {
  const struct {
    const char* name;
    void (*raise)();
  } cases[] = {{"out-of-range", outOfRange},
               {"string-too-long", stringTooLong},
               {"empty-function", emptyFunction},
               {"missing-key", missingKey},
               {"out-of-memory", outOfMemory}};
  for (const auto& failure : cases) {
    auto handler = WebMessageReceivedCallback::create(
        IID_ICoreWebView2WebMessageReceivedEventHandler,
        [&failure](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) {
          failure.raise();
          return HRESULT(0);
        });
    HRESULT result = handler->Invoke(handler.get(), nullptr, nullptr);
    std::printf("%s 0x%08lx\n", failure.name, static_cast<unsigned long>(result));
  }
  return 0;
}

// Runs `body` on `count` threads at once and waits for them all.
void onThreads(int count, DWORD(WINAPI* body)(void*), void* argument) {
  std::vector<HANDLE> threads;
  for (int i = 0; i < count; ++i) threads.push_back(CreateThread(nullptr, 0, body, argument, 0, nullptr));
  WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
  for (HANDLE thread : threads) CloseHandle(thread);
}

// Every thread throws and catches its own exceptions, nested, while the
// others do the same: each must find the one it threw.
std::atomic<int> mixedUp{0};

DWORD WINAPI throwOwnExceptions(void*) {
  const std::string mine = std::to_string(GetCurrentThreadId());
  for (int round = 0; round < 2000; ++round) {
    try {
      throw std::runtime_error(mine);
    } catch (const std::runtime_error& outer) {
      try {
        throw 7;
      } catch (int) {
        if (std::uncaught_exceptions() != 0) ++mixedUp;
      }
      if (outer.what() != mine || std::current_exception() == nullptr) ++mixedUp;
    }
  }
  return 0;
}

// A static local made slowly while other threads reach it: made once, and
// nobody sees it before it is made.
std::atomic<int> timesMade{0};
std::atomic<int> seenUnmade{0};

struct Slow {
  Slow() : ready(true) {
    ++timesMade;
    Sleep(200);
  }
  bool ready;
};

DWORD WINAPI reachSlowStatic(void*) {
  static Slow slow;
  if (!slow.ready) ++seenUnmade;
  return 0;
}

// A static local whose first making throws: the next caller makes it again.
int attempts = 0;

int failOnce() {
  if (++attempts == 1) throw std::runtime_error("first attempt");
  return attempts;
}

int madeAfterFailure() {
  static const int value = failOnce();
  return value;
}

int threads() {
  onThreads(8, throwOwnExceptions, nullptr);
  std::printf("exceptions-per-thread %s\n", mixedUp == 0 ? "ok" : "mixed-up");
  onThreads(8, reachSlowStatic, nullptr);
  std::printf("static-made-once %d %s\n", timesMade.load(), seenUnmade == 0 ? "ok" : "seen-unmade");
  int first = 0;
  try {
    first = madeAfterFailure();
  } catch (const std::runtime_error&) {
    first = -1;
  }
  const int second = madeAfterFailure();
  const int third = madeAfterFailure();
  std::printf("static-after-failure %d %d %d\n", first, second, third);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"callbacks") == 0) return callbacks();
  if (argc == 2 && std::wcscmp(argv[1], L"threads") == 0) return threads();
  if (argc == 2 && std::wcscmp(argv[1], L"terminate") == 0) {
    outOfRange();  // nothing catches it
    return 0;
  }
  std::fprintf(stderr, "usage: runtime_failures_probe callbacks|terminate|threads\n");
  return 2;
}
