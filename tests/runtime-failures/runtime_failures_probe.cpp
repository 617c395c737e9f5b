// Triggers the C++ runtime's failures in a program built like the player.
//   runtime_failures_probe callbacks   each standard library error raised
//                                      inside a COM callback; prints
//                                      "<case> <HRESULT in hex>" per case
//   runtime_failures_probe terminate   lets a standard library error escape
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <map>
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"callbacks") == 0) return callbacks();
  if (argc == 2 && std::wcscmp(argv[1], L"terminate") == 0) {
    outOfRange();  // nothing catches it
    return 0;
  }
  std::fprintf(stderr, "usage: runtime_failures_probe callbacks|terminate\n");
  return 2;
}
