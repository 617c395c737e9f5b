/*
 * Forms the edition's name, paths and application id from the build settings and LOCALAPPDATA,
 * leaving the joining to helpers that take both as arguments. Nothing is stored here, so a changed
 * environment shows at the next call.
 */
#include "base/identity.h"

#include <windows.h>

#include <vector>

#include "base/build_settings.h"
#include "base/environment.h"
#include "base/portable/paths.h"
#include "base/system_error.h"
#include "base/system_procedures.h"
#include "base/wide_text.h"

namespace player {

std::string editionName() { return player::editionName(settings::playerURL()); }

std::string installDir() { return installDirFor(environmentVariable("LOCALAPPDATA"), editionName()); }

std::string installedExe() { return installedExeFor(environmentVariable("LOCALAPPDATA"), editionName()); }

void setProcessAppUserModelId() {
  system::setProcessAppUserModelId(toWide(appUserModelId(editionName())).c_str());
}

Result<std::string> runningExePath() {
  // The path may exceed MAX_PATH (long paths are enabled): grow until it fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return lastSystemError();
    // A cut path fills the whole buffer and returns its size, so only a smaller length is a
    // complete path.
    if (length < buffer.size()) return toUtf8(std::wstring_view(buffer.data(), length));
    // Doubling from 260 reaches 66560, which is tried before giving up.
    if (buffer.size() >= 32768 * 2) return systemError(ERROR_INSUFFICIENT_BUFFER);
    buffer.resize(buffer.size() * 2);
  }
}
}  // namespace player
