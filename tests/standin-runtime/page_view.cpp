/*
 * Decodes an encoded image into a 32-bit bitmap and keeps it as a property of the window until
 * another replaces it. showFrame decodes first, so an unreadable image leaves the old picture in
 * place; paintFrame only borrows the bitmap to draw it, and dropFrame takes it out and deletes it.
 * The property is the one thing the three share, and through it a window owns at most one bitmap.
 */
#include "page_view.h"

#include <wincodec.h>

namespace standin {
namespace {

constexpr wchar_t kFrameProperty[] = L"StandInPageFrame";

// Releases its COM object when the scope ends, so decode can return at a failed step without
// leaking. put() overwrites the pointer without releasing it, so use it once, while empty.
template <class T>
struct Released {
  T* object = nullptr;
  ~Released() {
    if (object) object->Release();
  }
  T** put() { return &object; }
  T* operator->() const { return object; }
};

HBITMAP decode(const std::string& image) {
  Released<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.put()))))
    return nullptr;
  Released<IWICStream> stream;
  Released<IWICBitmapDecoder> decoder;
  Released<IWICBitmapFrameDecode> frame;
  Released<IWICFormatConverter> converter;
  if (FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(image.data())),
                                          static_cast<DWORD>(image.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.object, nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.put())) ||
      FAILED(decoder->GetFrame(0, frame.put())) || FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.object, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom)))
    return nullptr;
  UINT width = 0, height = 0;
  converter->GetSize(&width, &height);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down, as decoded
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  // Rows of 32-bit pixels need no padding, so the stride is width * 4: a 100 x 50 picture has rows
  // of 400 bytes and 20000 bytes in all.
  if (FAILED(converter->CopyPixels(nullptr, width * 4, width * height * 4, static_cast<BYTE*>(bits)))) {
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

}  // namespace

bool showFrame(HWND window, const std::string& image) {
  HBITMAP bitmap = decode(image);
  if (bitmap == nullptr) return false;
  dropFrame(window);
  SetPropW(window, kFrameProperty, bitmap);
  InvalidateRect(window, nullptr, FALSE);
  return true;
}

void paintFrame(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT area;
  GetClientRect(window, &area);
  auto bitmap = static_cast<HBITMAP>(GetPropW(window, kFrameProperty));
  if (bitmap) {
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ before = SelectObject(source, bitmap);
    BITMAP size{};
    GetObjectW(bitmap, sizeof size, &size);
    BitBlt(dc, 0, 0, size.bmWidth, size.bmHeight, source, 0, 0, SRCCOPY);
    // A bitmap still selected into a DC cannot be deleted, so dropFrame relies on this.
    SelectObject(source, before);
    DeleteDC(source);
    // Keeps the white fill off the picture just drawn, which would otherwise be covered.
    ExcludeClipRect(dc, 0, 0, size.bmWidth, size.bmHeight);
  }
  FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EndPaint(window, &paint);
}

void dropFrame(HWND window) {
  auto bitmap = static_cast<HBITMAP>(RemovePropW(window, kFrameProperty));
  if (bitmap) DeleteObject(bitmap);
}

}  // namespace standin
