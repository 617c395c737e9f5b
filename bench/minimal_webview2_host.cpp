// The least a program must do to show a page in a WebView2 control, built
// from the player's own declarations: register a class, create and show the
// window, find the runtime's client DLL, load it, create the environment and
// the controller, and navigate. Nothing else: no flags, no guard, no
// registry writes, no scripts, no options. The start-up benchmark times it
// next to the player, so the player's own cost shows as the difference.
#include <windows.h>

#include <objbase.h>

#include <string>

#include "window/webview2/com_callback.h"
#include "window/webview2/com_ref.h"
#include "window/webview2/webview2_abi.h"

namespace {

using namespace webview2;

constexpr wchar_t kClassName[] = L"MinimalWebView2Host";
constexpr wchar_t kTitle[] = L"Minimal WebView2 host";
constexpr wchar_t kPage[] = L"https://www.radiokambrul.com.br/player";
// Where the stable runtime's updater records the runtime's folder.
constexpr wchar_t kClientState[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kClientDll[] = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// What the window procedure and the completion handlers share.
struct Host {
  HWND window = nullptr;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> webView;
};

Host* hostOf(HWND window) { return reinterpret_cast<Host*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  Host* host = hostOf(window);
  if (message == WM_SIZE && host && host->controller) {
    RECT bounds{};
    GetClientRect(window, &bounds);
    host->controller->put_Bounds(host->controller.get(), bounds);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The installed runtime's folder: machine-wide first, then the user's own.
std::wstring runtimeFolder() {
  const struct {
    HKEY root;
    DWORD view;
  } places[] = {{HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6432KEY}, {HKEY_CURRENT_USER, 0}};
  for (const auto& place : places) {
    wchar_t folder[MAX_PATH];
    DWORD bytes = sizeof folder;
    if (RegGetValueW(place.root, kClientState, L"EBWebView", RRF_RT_REG_SZ | place.view, nullptr, folder,
                     &bytes) == ERROR_SUCCESS) {
      return folder;
    }
  }
  return {};
}

// The browser profile beside the executable.
std::wstring userDataFolder() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + L"dados";
}

void controllerCompleted(Host& host, HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) ExitProcess(1);
  host.controller = ComRef<ICoreWebView2Controller>::borrow(controller);
  if (FAILED(controller->lpVtbl->get_CoreWebView2(controller, host.webView.put())) || !host.webView) {
    ExitProcess(1);
  }
  RECT bounds{};
  GetClientRect(host.window, &bounds);
  controller->lpVtbl->put_Bounds(controller, bounds);
  host.webView->Navigate(host.webView.get(), kPage);
}

void environmentCompleted(Host& host, HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || environment == nullptr) ExitProcess(1);
  auto handler =
      ControllerCompletedCallback::create(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                          [&host](HRESULT created, ICoreWebView2Controller* controller) {
                                            controllerCompleted(host, created, controller);
                                            return HRESULT(0);
                                          });
  if (FAILED(environment->lpVtbl->CreateCoreWebView2Controller(environment, host.window, handler.get()))) {
    ExitProcess(1);
  }
}

bool startBrowser(Host& host) {
  const std::wstring folder = runtimeFolder();
  if (folder.empty()) return false;
  HMODULE runtime = LoadLibraryExW((folder + kClientDll).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (runtime == nullptr) return false;
  auto create = reinterpret_cast<CreateEnvironmentFunction>(
      reinterpret_cast<void*>(GetProcAddress(runtime, kCreateEnvironmentExport)));
  if (create == nullptr) return false;
  auto handler =
      EnvironmentCompletedCallback::create(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                           [&host](HRESULT result, ICoreWebView2Environment* environment) {
                                             environmentCompleted(host, result, environment);
                                             return HRESULT(0);
                                           });
  return SUCCEEDED(create(TRUE, 0, userDataFolder().c_str(), nullptr, handler.get()));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the control needs a single-threaded apartment

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassExW(&windowClass)) return 1;

  // The player's first size and place.
  constexpr int kWidth = 1024;
  constexpr int kHeight = 680;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  Host host;
  host.window = CreateWindowExW(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, x, y, kWidth, kHeight, nullptr,
                                nullptr, instance, nullptr);
  if (!host.window) return 1;
  SetWindowLongPtrW(host.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&host));
  // Maximised, as the player shows its window: the window's surface, which
  // Wine keeps in the process, grows with its size.
  ShowWindow(host.window, SW_MAXIMIZE);
  UpdateWindow(host.window);
  if (!startBrowser(host)) return 1;

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
