// Prints one JSON object about the player window (class "RadioKAMBRUL.PlayerWindow"):
// {"found", "visible", "zoomed", "iconic", "window": [l, t, r, b],
//  "client": [width, height], "client_origin": [x, y], "children": n}.
// With the argument "ticks" it prints the system's tick count, the clock the
// player's recovery budget runs on: {"ticks": n}.
// With the argument "cursor" it prints the cursor the foreground window's
// thread shows instead: {"cursor": handle} (0 for none). Other arguments
// send the window what the desktop would, and print {"sent": true} once it
// has been handled (false without a window):
//   mute-click       the taskbar preview's mute button clicked (WM_COMMAND, THBN_CLICKED, id 1)
//   taskbar-created  the registered "TaskbarButtonCreated" (a new taskbar)
//   theme-changed    WM_SETTINGCHANGE with "ImmersiveColorSet"
//   resume           WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC (back from sleep)
//   show <n>         ShowWindow(window, n): 6 minimises, 9 restores
//   close            WM_CLOSE, as the caption's close button sends it
// and with "answers <n>" it sends WM_NULL n times, 50 ms apart, each waited
// for at most 2 s, and prints {"sent": n, "answered": k, "slowest_ms": t}.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string_view>

namespace {

BOOL CALLBACK countChild(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

int cursorShown() {
  CURSORINFO info{};
  info.cbSize = sizeof info;
  if (!GetCursorInfo(&info)) return 1;
  std::printf("{\"cursor\": %llu}\n",
              static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(info.hCursor)));
  return 0;
}

bool send(HWND window, int argc, wchar_t** argv) {
  const std::wstring_view what = argv[1];
  DWORD_PTR result = 0;
  if (what == L"mute-click") {
    return SendMessageTimeoutW(window, WM_COMMAND, MAKEWPARAM(1, 0x1800), 0, SMTO_ABORTIFHUNG, 10000,
                               &result);
  }
  if (what == L"taskbar-created") {
    return SendMessageTimeoutW(window, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0,
                               SMTO_ABORTIFHUNG, 10000, &result);
  }
  if (what == L"theme-changed") {
    return SendMessageTimeoutW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
                               SMTO_ABORTIFHUNG, 10000, &result);
  }
  if (what == L"resume") {
    return SendMessageTimeoutW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0, SMTO_ABORTIFHUNG, 10000,
                               &result);
  }
  if (what == L"close") {
    return SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 10000, &result);
  }
  if (what == L"show" && argc == 3) {
    ShowWindow(window, _wtoi(argv[2]));
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result);  // handled by now
  }
  return false;
}

// Whether the window's thread answers, and how long the slowest answer took.
int answers(HWND window, int count) {
  LARGE_INTEGER frequency{}, start{}, end{};
  QueryPerformanceFrequency(&frequency);
  int answered = 0;
  double slowestMs = 0;
  for (int i = 0; i < count; ++i) {
    DWORD_PTR result = 0;
    QueryPerformanceCounter(&start);
    if (window != nullptr && SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result))
      ++answered;
    QueryPerformanceCounter(&end);
    const double ms = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
    if (ms > slowestMs) slowestMs = ms;
    Sleep(50);
  }
  std::printf("{\"sent\": %d, \"answered\": %d, \"slowest_ms\": %.1f}\n", count, answered, slowestMs);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"cursor") == 0) return cursorShown();
  if (argc == 2 && std::wcscmp(argv[1], L"ticks") == 0) {
    std::printf("{\"ticks\": %llu}\n", static_cast<unsigned long long>(GetTickCount64()));
    return 0;
  }
  HWND window = FindWindowW(L"RadioKAMBRUL.PlayerWindow", nullptr);
  if (argc == 3 && std::wcscmp(argv[1], L"answers") == 0) return answers(window, _wtoi(argv[2]));
  if (argc >= 2) {
    std::printf("{\"sent\": %s}\n", window != nullptr && send(window, argc, argv) ? "true" : "false");
    return 0;
  }
  if (window == nullptr) {
    std::printf("{\"found\": false}\n");
    return 0;
  }
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  POINT origin{};
  ClientToScreen(window, &origin);
  int children = 0;
  EnumChildWindows(window, &countChild, reinterpret_cast<LPARAM>(&children));
  std::printf(
      "{\"found\": true, \"visible\": %s, \"zoomed\": %s, \"iconic\": %s, \"window\": [%ld, %ld, %ld, %ld], "
      "\"client\": [%ld, %ld], \"client_origin\": [%ld, %ld], \"children\": %d}\n",
      IsWindowVisible(window) ? "true" : "false", IsZoomed(window) ? "true" : "false",
      IsIconic(window) ? "true" : "false", outer.left, outer.top, outer.right, outer.bottom, client.right,
      client.bottom, origin.x, origin.y, children);
  return 0;
}
