/*
 * Reads and drives one top-level window through its handle alone, by plain Win32 calls. The
 * readers measure child geometry, ask DWM for an attribute or average screen pixels; the senders
 * share SendMessageTimeoutW and one time limit, so that a hung window gives a failure instead of a
 * stuck driver. Failures that carry text include the numbers needed to diagnose them. Nothing is
 * remembered between calls, but setAppsUseLightTheme changes the user's registry, and what
 * appsUseLightTheme returned beforehand can be passed to it to put the setting back.
 */
#include "window_checks.h"

#include <dwmapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/system_procedures.h"
#include "base/wide_text.h"
#include "window/portable/title_bar.h"

namespace smoke {
namespace {

// Limits each message sent below; the error texts quote it, so they follow a change here.
constexpr UINT kAnswerLimitMs = 5000;
// The mute button's command id (window/taskbar_button.h).
constexpr WORD kMuteCommand = 1;

std::string text(const RECT& rect) {
  return "(" + std::to_string(rect.left) + "," + std::to_string(rect.top) + ")-(" +
         std::to_string(rect.right) + "," + std::to_string(rect.bottom) + ")";
}

// Zero for an empty rectangle, by which fills() rejects the empty client area of a minimised
// window.
long area(const RECT& rect) { return (rect.right - rect.left) * (rect.bottom - rect.top); }

struct ChildSearch {
  HWND parent;
  std::optional<RECT> largest;
};

// EnumChildWindows visits grandchildren too, so the GetParent test keeps direct children only.
// Returning TRUE continues the search even after a match, since a later child may be larger.
BOOL CALLBACK largestChild(HWND child, LPARAM context) {
  auto& search = *reinterpret_cast<ChildSearch*>(context);
  if (GetParent(child) != search.parent || !IsWindowVisible(child)) return TRUE;
  RECT rect{};
  GetWindowRect(child, &rect);
  // A null source means screen coordinates; the rectangle is passed as its two corner points,
  // hence the count of 2.
  MapWindowPoints(nullptr, search.parent, reinterpret_cast<POINT*>(&rect), 2);
  // Strictly larger wins, so among children of equal size the first one enumerated stays.
  if (!search.largest || area(rect) > area(*search.largest)) search.largest = rect;
  return TRUE;
}

// Always eight digits, as HRESULTs are usually written: E_INVALIDARG gives 0x80070057. That is ten
// characters and a terminator, within the 16 of the buffer.
std::string hresultText(HRESULT result) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(result));
  return buffer;
}

// The screen's device context, released with its owner.
struct ScreenDc {
  HDC dc = GetDC(nullptr);
  ScreenDc() = default;
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  ~ScreenDc() {
    if (dc) ReleaseDC(nullptr, dc);
  }
};

// A memory device context or a bitmap, deleted with its owner.
struct GdiDeleter {
  // Two overloads let one deleter serve both unique_ptr types in captionBrightness; the handle's
  // type picks DeleteDC or DeleteObject.
  void operator()(HDC dc) const { DeleteDC(dc); }
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};

// A window as a line can name it: its class and its caption.
std::string windowName(HWND window) {
  // GetAncestor gives null when no window lies at the point, so null is an expected input here.
  if (!window) return "none";
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  wchar_t caption[128] = {};
  GetWindowTextW(window, caption, 128);
  return "class " + player::toUtf8(name) + ", \"" + player::toUtf8(caption) + "\"";
}

}  // namespace

void raiseWindow(HWND window) {
  constexpr UINT kInPlace = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  // Above everything for a moment, then back among ordinary windows, at their top.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, kInPlace);
  // Without this call the window would stay topmost. It now lies below the windows that are
  // topmost themselves, so one of those can still cover it.
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, kInPlace);
}

// Exact equality, with no tolerance: a client of (0,0)-(800,600) and a control of (0,0)-(800,599)
// do not match. The area test keeps two empty rectangles from counting as filled.
bool ControlBounds::fills() const { return control && area(client) > 0 && EqualRect(&client, &*control); }

std::string ControlBounds::describe() const {
  return "client " + text(client) + ", browser control " + (control ? text(*control) : "none");
}

ControlBounds controlBounds(HWND window) {
  ControlBounds bounds;
  GetClientRect(window, &bounds.client);
  ChildSearch search{window, std::nullopt};
  EnumChildWindows(window, largestChild, reinterpret_cast<LPARAM>(&search));
  bounds.control = search.largest;
  return bounds;
}

player::Result<bool> darkCaption(HWND window) {
  OSVERSIONINFOEXW version{};
  // The size must be set before the call, as it tells RtlGetVersion which form of the structure it
  // was given.
  version.dwOSVersionInfoSize = sizeof version;
  player::system::rtlGetVersion(&version);
  const auto attribute = player::darkCaptionAttribute(version.dwBuildNumber);
  if (!attribute) {
    return player::Error{"Windows build " + std::to_string(version.dwBuildNumber) + " has no dark caption"};
  }
  // DWM writes a four-byte BOOL here, so a C++ bool would be too small for it.
  BOOL dark = FALSE;
  const HRESULT read = DwmGetWindowAttribute(window, *attribute, &dark, sizeof dark);
  if (FAILED(read)) {
    return player::Error{"DwmGetWindowAttribute(" + std::to_string(*attribute) +
                         ") refused: " + hresultText(read)};
  }
  return dark != FALSE;
}

// Picks a band of the caption, makes sure no other window lies over it, copies it from the screen
// into a memory bitmap and averages the luma of its pixels. It reads the screen and not the
// window, so the window must be visible and on top; raiseWindow beforehand helps.
player::Result<double> captionBrightness(HWND window) {
  RECT frame{};
  POINT client{0, 0};
  if (!GetWindowRect(window, &frame) || !ClientToScreen(window, &client))
    return player::Error{"the window has no rectangle"};
  // A maximised window's frame lies partly off the screen: the band starts
  // on it, a little inside, and stops short of the client area.
  const int top = std::max<int>(frame.top, 0) + 2;
  const int bottom = client.y - 2;
  const int width = frame.right - frame.left;
  // With a frame starting at 100 and 1000 wide, the band runs from 450 up to but not including
  // 700.
  const int left = frame.left + width * 35 / 100;
  const int right = frame.left + width * 60 / 100;
  // A window whose client area starts at the frame's top edge ends here: two pixels off each side
  // make the height -4.
  if (bottom - top < 4 || right - left < 16) return player::Error{"the window shows no caption to read"};
  // Every part of the band must be the window's own: a console or another
  // window over a corner of it would skew the mean.
  for (int row = 0; row < 3; ++row) {
    // Samples 27 points. Dividing by 8 and 2 puts the outer ones on the band's edge pixels: for
    // 450 to 700, column 0 is 450 and column 8 is 699.
    for (int column = 0; column < 9; ++column) {
      const POINT point{left + (right - left - 1) * column / 8, top + (bottom - top - 1) * row / 2};
      // WindowFromPoint may return a child, so its root is compared; `window` must therefore be a
      // top-level window itself.
      const HWND over = GetAncestor(WindowFromPoint(point), GA_ROOT);
      if (over != window) {
        return player::Error{"another window (" + windowName(over) + ") covers the caption at (" +
                             std::to_string(point.x) + "," + std::to_string(point.y) + ")"};
      }
    }
  }

  const int bandWidth = right - left;
  const int bandHeight = bottom - top;
  const ScreenDc screen;
  if (!screen.dc) return player::Error{"no screen to read"};
  const std::unique_ptr<HDC__, GdiDeleter> memory(CreateCompatibleDC(screen.dc));
  const std::unique_ptr<HBITMAP__, GdiDeleter> bitmap(
      CreateCompatibleBitmap(screen.dc, bandWidth, bandHeight));
  if (!memory || !bitmap) return player::Error{"no memory to copy the screen into"};
  const HGDIOBJ previous = SelectObject(memory.get(), bitmap.get());
  const BOOL copied =
      BitBlt(memory.get(), 0, 0, bandWidth, bandHeight, screen.dc, left, top, SRCCOPY | CAPTUREBLT);
  // GetDIBits requires that the bitmap is not selected into a device context, and a selected
  // bitmap could not be deleted afterwards.
  SelectObject(memory.get(), previous);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = bandWidth;
  // A negative height asks for rows from the top down. At 32 bits a pixel rows need no padding, so
  // the vector's size fits exactly.
  format.bmiHeader.biHeight = -bandHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<RGBQUAD> pixels(static_cast<size_t>(bandWidth) * bandHeight);
  const int rows =
      copied ? GetDIBits(memory.get(), bitmap.get(), 0, bandHeight, pixels.data(), &format, DIB_RGB_COLORS)
             : 0;
  // A failed BitBlt arrives here as 0 rows, which never equals the height, at least 4 by now.
  if (rows != bandHeight) return player::Error{"the screen could not be read"};
  // The weights are the Rec. 601 luma weights and add up to 1, so the mean keeps the 0 to 255
  // range: a caption of plain (32,32,32) gives 32.
  double sum = 0;
  for (const RGBQUAD& pixel : pixels)
    sum += 0.299 * pixel.rgbRed + 0.587 * pixel.rgbGreen + 0.114 * pixel.rgbBlue;
  return sum / static_cast<double>(pixels.size());
}

// The low word carries the command id and the high word the notification code. Only delivery is
// reported; what the handler returned is ignored.
bool sendMuteClick(HWND window) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, WM_COMMAND, MAKEWPARAM(kMuteCommand, THBN_CLICKED), 0, SMTO_ABORTIFHUNG,
                             kAnswerLimitMs, &ignored) != 0;
}

player::MaybeError pressMuteButton(HWND window) {
  if (!sendMuteClick(window)) {
    return player::Error{"the window did not handle the click within " + std::to_string(kAnswerLimitMs) +
                         " ms"};
  }
  return std::nullopt;
}

player::MaybeError sendCommand(HWND window, WPARAM command) {
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(window, WM_SYSCOMMAND, command, 0, SMTO_ABORTIFHUNG, kAnswerLimitMs, &ignored)) {
    return player::Error{"the window did not handle the command within " + std::to_string(kAnswerLimitMs) +
                         " ms"};
  }
  return std::nullopt;
}

bool answers(HWND window) {
  // WM_NULL asks the window to do nothing, so an answer shows that its thread handles messages and
  // changes no state.
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerLimitMs, &ignored) != 0;
}

std::optional<DWORD> appsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof value;
  // A missing value, one that is not a DWORD and any other read error all come back as nullopt.
  if (RegGetValueW(HKEY_CURRENT_USER, player::toWide(std::string(player::kPersonalizeKey)).c_str(),
                   player::toWide(std::string(player::kAppsUseLightThemeValue)).c_str(), RRF_RT_REG_DWORD,
                   nullptr, &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

player::MaybeError setAppsUseLightTheme(std::optional<DWORD> value, HWND window) {
  const std::wstring key = player::toWide(std::string(player::kPersonalizeKey));
  const std::wstring name = player::toWide(std::string(player::kAppsUseLightThemeValue));
  LSTATUS written = ERROR_SUCCESS;
  if (value) {
    written =
        RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), REG_DWORD, &*value, sizeof *value);
  } else {
    written = RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str());
    // A value already absent is the state asked for, so removing it twice succeeds.
    if (written == ERROR_FILE_NOT_FOUND) written = ERROR_SUCCESS;
  }
  if (written != ERROR_SUCCESS) {
    return player::Error{"cannot write HKCU\\" + std::string(player::kPersonalizeKey) + " " +
                         std::string(player::kAppsUseLightThemeValue) + ": error " + std::to_string(written)};
  }
  // The announcement Windows broadcasts when the user changes the theme;
  // here to the player alone, so no other program on the machine reacts.
  DWORD_PTR ignored = 0;
  // Comes after the write, so that a window reading the value in its handler finds the new one. On
  // a timeout the registry stays changed although an error is returned.
  if (!SendMessageTimeoutW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
                           SMTO_ABORTIFHUNG, kAnswerLimitMs, &ignored)) {
    return player::Error{"the window did not handle the theme change within " +
                         std::to_string(kAnswerLimitMs) + " ms"};
  }
  return std::nullopt;
}

bool underWine() {
  // Wine's ntdll exports wine_get_version and Windows' own does not.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool engineStandIn() {
  wchar_t engine[16] = {};
  // For a value too long for the buffer the call returns the size needed, 16 or more, and leaves
  // no usable text; hence the upper bound.
  const DWORD length = GetEnvironmentVariableW(L"STANDIN_ENGINE", engine, 16);
  return underWine() && length > 0 && length < 16 && std::wstring(engine) == L"chromium";
}

}  // namespace smoke
