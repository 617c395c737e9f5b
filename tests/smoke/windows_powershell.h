#pragma once
// A script beside the driver run in Windows PowerShell 5.1, whose WinRT and
// UI Automation projections reach what the driver reads of Windows (media
// sessions, the taskbar's buttons) with nothing declared by hand. Its
// output, a line per fact, is read while the driver waits on other things.
#include <windows.h>

#include <optional>
#include <string>

#include "base/handles.h"
#include "base/portable/error.h"

namespace smoke {

class PowerShellScript {
 public:
  // Starts `script` (a file beside the driver) with `arguments`, without
  // PowerShell 7's module path and without a window.
  static player::Result<PowerShellScript> start(const std::wstring& script, const std::wstring& arguments);

  // Reads what the script has written so far; true once it has ended.
  bool poll();
  const std::string& output() const { return output_; }
  std::optional<DWORD> exitCode() const;
  void terminate();

 private:
  player::UniqueHandle process_;
  player::UniqueHandle pipe_;
  std::string output_;
};

}  // namespace smoke
