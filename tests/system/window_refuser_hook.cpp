// A CBT hook DLL: in a process whose environment holds
// PLAYER_TEST_REFUSE_WINDOW_CLASS, the creation of a window of that class is
// refused, so CreateWindowExW fails there as it would when the system cannot
// make a window. Installed system-wide by window_refuser.exe.
#include <windows.h>

extern "C" __declspec(dllexport) LRESULT CALLBACK refuseWindow(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    wchar_t refused[64] = {};
    if (GetEnvironmentVariableW(L"PLAYER_TEST_REFUSE_WINDOW_CLASS", refused, 64) > 0) {
      const CREATESTRUCTW* created = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
      const wchar_t* name = created->lpszClass;
      wchar_t atomName[64] = {};
      if (IS_INTRESOURCE(name)) {
        GlobalGetAtomNameW(static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name)), atomName, 64);
        name = atomName;
      }
      if (lstrcmpiW(name, refused) == 0) return 1;  // nonzero: the window is not created
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
