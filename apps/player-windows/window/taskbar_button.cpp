#include "window/taskbar_button.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "base/wide_text.h"
#include "window/portable/taskbar_button.h"
#include "window/webview2/elevation.h"

namespace player {
namespace {

// What a screen reader says of the overlay on the taskbar button.
constexpr wchar_t kMutedOverlayDescription[] = L"Sem som";

// True when `font`, selected into `dc`, has a glyph for `character`: a
// system without the icon font substitutes one that has none.
bool hasGlyph(HDC dc, wchar_t character) {
  WORD index = 0;
  return GetGlyphIndicesW(dc, &character, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) == 1 && index != 0xFFFF;
}

// A plain speaker, crossed out when muted, for systems without the font.
void drawPlainSpeaker(HDC dc, int size, bool muted) {
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(WHITE_PEN));
  const int s = size;
  const POINT speaker[] = {{s / 8, s * 3 / 8},     {s * 3 / 8, s * 3 / 8}, {s * 5 / 8, s / 8},
                           {s * 5 / 8, s * 7 / 8}, {s * 3 / 8, s * 5 / 8}, {s / 8, s * 5 / 8}};
  Polygon(dc, speaker, static_cast<int>(std::size(speaker)));
  if (!muted) return;
  MoveToEx(dc, s * 11 / 16, s * 5 / 16, nullptr);
  LineTo(dc, s * 15 / 16, s * 11 / 16);
  MoveToEx(dc, s * 15 / 16, s * 5 / 16, nullptr);
  LineTo(dc, s * 11 / 16, s * 11 / 16);
}

// A white icon of the system's small-icon size, drawn now: the glyph of the
// system's icon font, or a plain speaker without it. The drawing's
// brightness becomes the icon's opacity.
UniqueIcon drawIcon(bool muted) {
  const int size = GetSystemMetrics(SM_CXSMICON) > 0 ? GetSystemMetrics(SM_CXSMICON) : 16;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  UniqueBitmap colour(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  UniqueBitmap mask(CreateBitmap(size, size, 1, 1, nullptr));
  UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
  if (!colour || !mask || !dc || bits == nullptr) return UniqueIcon();

  const HGDIOBJ previousBitmap = SelectObject(dc.get(), colour.get());
  UniqueFont font(CreateFontW(-size, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH,
                              L"Segoe MDL2 Assets"));
  const HGDIOBJ previousFont = font ? SelectObject(dc.get(), font.get()) : nullptr;
  const wchar_t glyph = static_cast<wchar_t>(muteButtonFace(muted).glyph);
  if (font && hasGlyph(dc.get(), glyph)) {
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), RGB(255, 255, 255));
    RECT area{0, 0, size, size};
    DrawTextW(dc.get(), &glyph, 1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  } else {
    drawPlainSpeaker(dc.get(), size, muted);
  }
  if (previousFont) SelectObject(dc.get(), previousFont);
  SelectObject(dc.get(), previousBitmap);
  GdiFlush();

  auto* pixels = static_cast<std::uint32_t*>(bits);
  for (int i = 0; i < size * size; ++i) {
    const std::uint32_t brightness = pixels[i] & 0xFF;
    pixels[i] = (brightness << 24) | 0x00FFFFFF;
  }
  ICONINFO parts{};
  parts.fIcon = TRUE;
  parts.hbmColor = colour.get();
  parts.hbmMask = mask.get();
  return UniqueIcon(CreateIconIndirect(&parts));  // copies the bitmaps
}

}  // namespace

TaskbarButton::TaskbarButton()
    : createdMessage_(RegisterWindowMessageW(L"TaskbarButtonCreated")),
      soundOn_(drawIcon(false)),
      soundOff_(drawIcon(true)) {}

void TaskbarButton::admitTaskbarMessages(HWND window) const {
  // A player with the user's own rights runs at Explorer's level and needs
  // nothing; lowering the bar there would only let lower programs in.
  if (!webview2::processIsElevated()) return;
  ChangeWindowMessageFilterEx(window, createdMessage_, MSGFLT_ALLOW, nullptr);
  ChangeWindowMessageFilterEx(window, WM_COMMAND, MSGFLT_ALLOW, nullptr);
}

THUMBBUTTON TaskbarButton::face(bool muted) const {
  THUMBBUTTON button{};
  button.dwMask = THB_ICON | THB_TOOLTIP | THB_FLAGS;
  button.iId = kMuteCommand;
  button.hIcon = muted ? soundOff_.get() : soundOn_.get();
  button.dwFlags = THBF_ENABLED;
  const std::wstring tooltip = toWide(muteButtonFace(muted).tooltip);
  tooltip.copy(button.szTip, std::size(button.szTip) - 1);
  return button;
}

void TaskbarButton::setUp(HWND window, std::optional<bool> muted) {
  // A new taskbar (Explorer restarted) knows neither the old object's
  // buttons nor the object: start over with a fresh one.
  taskbar_.reset();
  hasMuteButton_ = false;
  window_ = window;
  ITaskbarList3* taskbar = nullptr;
  if (FAILED(CoCreateInstance(__uuidof(TaskbarList), nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskbarList3),
                              reinterpret_cast<void**>(&taskbar))) ||
      taskbar == nullptr) {
    return;
  }
  taskbar_.reset(taskbar);
  if (FAILED(taskbar_->HrInit())) {
    taskbar_.reset();
    return;
  }
  if (progress_.state != TaskbarProgress::State::none) applyProgress();
  if (!muted) return;
  THUMBBUTTON button = face(*muted);
  taskbar_->ThumbBarAddButtons(window_, 1, &button);
  hasMuteButton_ = true;
  showMuted(*muted);
}

void TaskbarButton::showMuted(bool muted) {
  if (!taskbar_ || !hasMuteButton_) return;
  THUMBBUTTON button = face(muted);
  taskbar_->ThumbBarUpdateButtons(window_, 1, &button);
  taskbar_->SetOverlayIcon(window_, muted ? soundOff_.get() : nullptr,
                           muted ? kMutedOverlayDescription : nullptr);
}

void TaskbarButton::showProgress(const TaskbarProgress& progress) {
  progress_ = progress;
  applyProgress();
}

void TaskbarButton::applyProgress() {
  if (!taskbar_) return;
  using State = TaskbarProgress::State;
  switch (progress_.state) {
    case State::none: taskbar_->SetProgressState(window_, TBPF_NOPROGRESS); return;
    case State::indeterminate: taskbar_->SetProgressState(window_, TBPF_INDETERMINATE); return;
    case State::value:
      // The value alone moves the bar out of the indeterminate state.
      taskbar_->SetProgressState(window_, TBPF_NORMAL);
      taskbar_->SetProgressValue(window_, progress_.completed, progress_.total);
      return;
  }
}

}  // namespace player
