#pragma once
// What the driver sees of the running test edition from outside: its
// top-level windows, their captions and their processes, found by the image
// path of the process that owns them.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/handles.h"

namespace smoke {

struct PlayerWindow {
  HWND window = nullptr;
  DWORD processId = 0;
  std::string caption;
  bool isDialog = false;  // a message box (class #32770), not the player window
};

// Visible top-level windows whose process runs `exePath`.
std::vector<PlayerWindow> windowsOf(const std::string& exePath);

std::string captionOf(HWND window);

// The full path of the program a process runs; empty when it cannot be read.
std::string imageOf(DWORD processId);

// The texts of a message box's static controls on one line.
std::string dialogText(HWND dialog);

// A handle that can wait for the process and read its exit code.
player::UniqueHandle openProcess(DWORD processId);

// Asks every window of `exePath` to close, then ends what is still running
// after `grace`.
void closeAll(const std::string& exePath, std::chrono::milliseconds grace);

}  // namespace smoke
