#include "install/auto_start.h"

#include <windows.h>

#include <string>

#include "base/handles.h"
#include "base/identity.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "install/portable/auto_start_value.h"

namespace player {

MaybeError writeAutoStartValue(std::string_view name, std::string_view exePath) {
  UniqueHKey runKey;
  const LSTATUS opened =
      RegCreateKeyExW(HKEY_CURRENT_USER, toWide(kRunKeyPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, runKey.put(), nullptr);
  if (opened != ERROR_SUCCESS) return systemError(static_cast<uint32_t>(opened));

  const std::wstring data = toWide(autoStartCommand(exePath));
  const DWORD size = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));  // with the NUL
  const LSTATUS written = RegSetValueExW(runKey.get(), toWide(name).c_str(), 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(data.c_str()), size);
  if (written != ERROR_SUCCESS) return systemError(static_cast<uint32_t>(written));
  return std::nullopt;
}

namespace {

// Task Manager's "Startup apps" switch for each Run value.
constexpr wchar_t kStartupApprovedRunKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

MaybeError deleteValue(const std::wstring& keyPath, const std::wstring& name) {
  const LSTATUS deleted = RegDeleteKeyValueW(HKEY_CURRENT_USER, keyPath.c_str(), name.c_str());
  if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
    return systemError(static_cast<uint32_t>(deleted));
  return std::nullopt;
}

}  // namespace

bool hasAutoStartValue() {
  return RegGetValueW(HKEY_CURRENT_USER, toWide(kRunKeyPath).c_str(), toWide(editionName()).c_str(),
                      RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

MaybeError removeAutoStart() {
  const std::wstring name = toWide(editionName());
  MaybeError run = deleteValue(toWide(kRunKeyPath), name);
  MaybeError approved = deleteValue(kStartupApprovedRunKey, name);
  return run ? run : approved;
}

void autoStart() {
  const Result<std::string> exe = runningExePath();
  if (!exe) return;
  std::ignore = writeAutoStartValue(editionName(), exe.value());  // best effort: no log-on start this time
}

}  // namespace player
