// Prints one JSON object about the player window (class "RadioKAMBRUL.PlayerWindow"):
// {"found", "visible", "zoomed", "iconic", "window": [l, t, r, b],
//  "client": [width, height], "client_origin": [x, y], "children": n}.
// With the argument "cursor" it prints the cursor the foreground window's
// thread shows instead: {"cursor": handle} (0 for none).
#include <windows.h>

#include <cstdio>
#include <cwchar>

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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"cursor") == 0) return cursorShown();
  HWND window = FindWindowW(L"RadioKAMBRUL.PlayerWindow", nullptr);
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
