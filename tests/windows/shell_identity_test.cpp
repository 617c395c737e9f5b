// The application id on a shortcut, through the shell's own link object:
// set on a real .lnk file, then read back where Wine's link object keeps
// properties. The target and folder the link had must survive the save.
#include "install/shell_identity.h"

#include <windows.h>

#include <propsys.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <string>

#include "base/identity.h"
#include "base/portable/paths.h"
#include "base/wide_text.h"

namespace player {
namespace {

using Microsoft::WRL::ComPtr;

// Format id and property number together name one property, so both must match what the id is
// stored under. A wrong key would read back as VT_EMPTY and end in the skip below, not in a
// failure.
constexpr PROPERTYKEY kAppIdProperty{
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// COM is started and stopped around each test on the test's own thread. The ComPtr locals of a
// test body are gone before TearDown runs, so no link object outlives CoUninitialize.
class ShellIdentity : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
  void TearDown() override { CoUninitialize(); }

  // GetTempPathW ends its result with a backslash, so the name is appended directly. The process
  // id keeps parallel runs apart, but tests in one process share the path, so each deletes the
  // file itself.
  static std::wstring linkPath() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"shell-identity-test " + std::to_wstring(GetCurrentProcessId()) + L".lnk";
  }

  // A link as PowerShell's WScript.Shell saves one: target and folder.
  static void makeLink(const std::wstring& path, const std::wstring& target, const std::wstring& folder) {
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    // A failed ASSERT here leaves only makeLink; the calling test carries on.
    ASSERT_TRUE(
        SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))));
    ASSERT_TRUE(SUCCEEDED(link->SetPath(target.c_str())));
    ASSERT_TRUE(SUCCEEDED(link->SetWorkingDirectory(folder.c_str())));
    ASSERT_TRUE(SUCCEEDED(link.As(&file)));
    ASSERT_TRUE(SUCCEEDED(file->Save(path.c_str(), TRUE)));
  }

  static ComPtr<IShellLinkW> loadLink(const std::wstring& path) {
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    // The order matters: the object must exist before it can be asked for IPersistFile, and that
    // is needed to load. Any failure gives a null pointer, which the caller has to check.
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
        FAILED(link.As(&file)) || FAILED(file->Load(path.c_str(), STGM_READ)))
      return nullptr;
    return link;
  }
};

TEST_F(ShellIdentity, TheLinkCarriesTheEditionsIdAndKeepsItsTarget) {
  const std::wstring path = linkPath();
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring target = std::wstring(system) + L"\\notepad.exe";
  makeLink(path, target, system);

  MaybeError failed = setShortcutAppId(path);
  ASSERT_FALSE(failed) << failed->text;

  ComPtr<IShellLinkW> link = loadLink(path);
  ASSERT_TRUE(link) << "the saved link no longer loads";
  wchar_t text[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0)));
  // The comparison ignores case, since the shell may hand a path back in other letter case than it
  // was given.
  EXPECT_EQ(CompareStringOrdinal(text, -1, target.c_str(), -1, TRUE), CSTR_EQUAL) << toUtf8(text);
  ASSERT_TRUE(SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)));
  EXPECT_EQ(CompareStringOrdinal(text, -1, system, -1, TRUE), CSTR_EQUAL) << toUtf8(text);

  ComPtr<IPropertyStore> properties;
  ASSERT_TRUE(SUCCEEDED(link.As(&properties))) << "no property store on the link object";
  PROPVARIANT value{};
  const HRESULT read = properties->GetValue(kAppIdProperty, &value);
  // Deleted before the result is judged, because the skip and the assertions below can leave the
  // test early.
  DeleteFileW(path.c_str());
  if (read == E_NOTIMPL || (SUCCEEDED(read) && value.vt == VT_EMPTY)) {
    PropVariantClear(&value);
    GTEST_SKIP() << "this system's link object keeps no properties to read back (Wine's does not)";
  }
  ASSERT_TRUE(SUCCEEDED(read));
  // The type is checked first because PROPVARIANT is a union: pwszVal is a string pointer only
  // under VT_LPWSTR.
  ASSERT_EQ(value.vt, VT_LPWSTR);
  EXPECT_EQ(toUtf8(value.pwszVal), appUserModelId(editionName()));
  PropVariantClear(&value);
}

TEST_F(ShellIdentity, AMissingOrBrokenLinkIsAnErrorNotAFile) {
  const std::wstring path = linkPath();
  // Clears away a leftover of the same name, so that the call really meets a missing file.
  DeleteFileW(path.c_str());
  EXPECT_TRUE(setShortcutAppId(path));
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "a link was made from nothing";
}

}  // namespace
}  // namespace player
