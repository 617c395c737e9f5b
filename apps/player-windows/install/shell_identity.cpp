/*
 * Opens an existing shortcut file through the shell link object, sets the application id in its
 * property store and saves it back to the same file. The three interfaces belong to one COM
 * object, so what one changes, another saves.
 */
#include "install/shell_identity.h"

#include <windows.h>

#include <propsys.h>
#include <shobjidl.h>

#include "base/identity.h"
#include "base/portable/paths.h"
#include "base/system_error.h"
#include "base/wide_text.h"

namespace player {
namespace {

// System.AppUserModel.ID.
constexpr PROPERTYKEY kAppIdProperty{
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
constexpr CLSID kShellLink{0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

}  // namespace

MaybeError setShortcutAppId(const std::wstring& linkPath) {
  std::wstring id = toWide(appUserModelId(editionName()));
  // The string stays owned by `id`, so PropVariantClear must not be called on this value: it would
  // free memory that COM did not allocate.
  PROPVARIANT value{};
  value.vt = VT_LPWSTR;
  value.pwszVal = id.data();  // only read: SetValue copies it
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  IPropertyStore* properties = nullptr;
  // Each step runs only if those before it succeeded, so `result` keeps the first failure for the
  // end.
  HRESULT result = CoCreateInstance(kShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link));
  if (SUCCEEDED(result)) result = link->QueryInterface(IID_PPV_ARGS(&file));
  if (SUCCEEDED(result)) result = file->Load(linkPath.c_str(), STGM_READWRITE);
  if (SUCCEEDED(result)) result = link->QueryInterface(IID_PPV_ARGS(&properties));
  if (SUCCEEDED(result)) result = properties->SetValue(kAppIdProperty, value);
  if (SUCCEEDED(result)) result = properties->Commit();
  // Commit changes only the link object in memory; this Save writes it to disk, a null name
  // meaning the file loaded above.
  if (SUCCEEDED(result)) result = file->Save(nullptr, TRUE);
  // Plain pointers, released in reverse: a COM owner's template costs more
  // of the executable's size than these lines.
  for (IUnknown* object :
       {static_cast<IUnknown*>(properties), static_cast<IUnknown*>(file), static_cast<IUnknown*>(link)})
    if (object) object->Release();
  if (FAILED(result)) return systemError(static_cast<std::uint32_t>(result));
  return std::nullopt;
}

}  // namespace player
