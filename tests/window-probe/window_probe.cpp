// Prints one JSON object about the top-level window of class "webview":
// {"found", "visible", "zoomed", "iconic", "window": [l, t, r, b],
//  "client": [width, height], "children": n}.
#include <windows.h>

#include <cstdio>

namespace {

BOOL CALLBACK countChild(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

}  // namespace

int wmain() {
  HWND window = FindWindowW(L"webview", nullptr);
  if (window == nullptr) {
    std::printf("{\"found\": false}\n");
    return 0;
  }
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  int children = 0;
  EnumChildWindows(window, &countChild, reinterpret_cast<LPARAM>(&children));
  std::printf(
      "{\"found\": true, \"visible\": %s, \"zoomed\": %s, \"iconic\": %s, \"window\": [%ld, %ld, %ld, %ld], "
      "\"client\": [%ld, %ld], \"children\": %d}\n",
      IsWindowVisible(window) ? "true" : "false", IsZoomed(window) ? "true" : "false",
      IsIconic(window) ? "true" : "false", outer.left, outer.top, outer.right, outer.bottom, client.right,
      client.bottom, children);
  return 0;
}
