#include "install/app_id_registration.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/build_settings.h"
#include "base/file_io.h"
#include "base/handles.h"
#include "base/identity.h"
#include "base/portable/paths.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "install/portable/icon_file.h"
#include "install/registry_values.h"

namespace player {
namespace {

constexpr int kIconId = 1;  // the program's icon group in resources/player.rc.in

// A resource of this executable; empty when there is none.
std::string_view resourceBytes(LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(nullptr, name, type);
  const void* bytes = found ? LockResource(LoadResource(nullptr, found)) : nullptr;
  if (!bytes) return {};
  return {static_cast<const char*>(bytes), SizeofResource(nullptr, found)};
}

// The largest image of the program's icon, the group's first, which is a
// PNG file as it stands. Empty when the resources hold no such image.
std::string_view iconPng() {
  const std::string_view group = resourceBytes(MAKEINTRESOURCEW(kIconId), RT_GROUP_ICON);
  const std::string_view png = resourceBytes(MAKEINTRESOURCEW(firstIconImageId(group)), RT_ICON);
  return isPng(png) ? png : std::string_view();
}

// The icon file at `path` as the resources have it, written only when it
// differs: a start normally only reads it.
MaybeError keepIconFile(const wchar_t* path) {
  const std::string_view icon = iconPng();
  if (icon.empty()) return systemError(ERROR_RESOURCE_DATA_NOT_FOUND);
  std::string held(icon.size() + 1, '\0');  // one more: a longer file shows
  DWORD read = 0;
  UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (file && ReadFile(file.get(), held.data(), static_cast<DWORD>(held.size()), &read, nullptr) &&
      read == icon.size() && std::memcmp(held.data(), icon.data(), read) == 0)
    return std::nullopt;
  file.reset();  // closed first: the reading handle shares no writing
  file.reset(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) return lastSystemError();
  return writeAll(file.get(), icon.data(), icon.size());
}

}  // namespace

MaybeError removeAppIdentity() {
  const std::wstring key = L"Software\\Classes\\AppUserModelId\\" + toWide(appUserModelId(editionName()));
  const LSTATUS removed = RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
    return systemError(static_cast<uint32_t>(removed));
  return std::nullopt;
}

void registerAppIdentity() {
  // Opened in two steps, which spares joining the path.
  UniqueHKey ids;
  UniqueHKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\AppUserModelId", 0, nullptr, 0,
                      KEY_CREATE_SUB_KEY, nullptr, ids.put(), nullptr) != ERROR_SUCCESS ||
      RegCreateKeyExW(ids.get(), toWide(appUserModelId(editionName())).c_str(), 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return;
  keepText(key.get(), L"DisplayName", toWide(settings::displayName()).c_str());
  // <install folder>\<edition>.png, beside <edition>.exe.
  std::wstring icon = toWide(installedExe());
  std::copy_n(L"png", 3, icon.end() - 3);
  if (!keepIconFile(icon.c_str())) keepText(key.get(), L"IconUri", icon.c_str());
}

}  // namespace player
