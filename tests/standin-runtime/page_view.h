#pragma once
// The engine's frames painted into the stand-in's child window, as a real
// runtime's page covers it: each frame (a JPEG from the engine's screencast)
// is decoded with the system's own image codecs into a bitmap kept as a
// property of the window, and WM_PAINT draws it.
#include <windows.h>

#include <string>

namespace standin {

// Decodes `image` and shows it in `window`; false when it cannot be read.
bool showFrame(HWND window, const std::string& image);
// Paints the last frame (white where there is none yet).
void paintFrame(HWND window);
// Frees the window's frame (on WM_DESTROY).
void dropFrame(HWND window);

}  // namespace standin
