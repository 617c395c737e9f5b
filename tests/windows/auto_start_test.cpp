// The log-on start value written to the real registry under Wine and read
// back with RegQueryValueExW: type, exact bytes and size with the NUL.
#include "install/auto_start.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/identity.h"
#include "base/wide_text.h"

namespace player {
namespace {

// Runs writeAutoStartValue and autoStart against the current user's real Run key and compares the
// raw stored data with the expected command. readRunValue fetches what is in the registry, and
// storedCommand builds what should be there. The key is shared with everything else the user
// starts at log-on, so the tests save what they are about to disturb and put it back at their end.
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The size is in bytes and the data in UTF-16 units, so a value of 18 units has a size of 36.
struct StoredValue {
  DWORD type = 0;
  DWORD size = 0;
  std::wstring data;  // every stored unit, the terminating NUL included
};

// Returns nothing when the key or the value is missing or a read fails; the callers treat these
// alike.
std::optional<StoredValue> readRunValue(const std::string& name) {
  UniqueHKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
    return std::nullopt;
  StoredValue value;
  const std::wstring wideName = toWide(name);
  // Without a buffer the call only reports type and size, which sets the length for the second
  // read.
  if (RegQueryValueExW(key.get(), wideName.c_str(), nullptr, &value.type, nullptr, &value.size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  value.data.resize(value.size / sizeof(wchar_t));
  if (RegQueryValueExW(key.get(), wideName.c_str(), nullptr, &value.type,
                       reinterpret_cast<BYTE*>(value.data.data()), &value.size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// A missing key or value is passed over, so this can run whatever state the key is in.
void deleteRunValue(const std::string& name) {
  UniqueHKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS)
    RegDeleteValueW(key.get(), toWide(name).c_str());
}

// The data as stored: the command in UTF-16 and one terminating NUL.
std::wstring storedCommand(const std::string& exePath) {
  // The NUL is added as a character so that it counts in size(): C:\a.exe gives 17 characters and
  // the NUL, 18 units or 36 bytes.
  return toWide("\"" + exePath + "\" --auto") + L'\0';
}

TEST(AutoStartValue, WrittenAsRegSzWithItsTerminatingNul) {
  const std::string name = "RadioKAMBRUL-teste-de-unidade";
  // The paths are UTF-8 and their stored length differs: the four bytes F0 9F 8E B5 become two
  // UTF-16 units, and C3 A1 becomes one.
  const char* paths[] = {
      R"(C:\Users\Ana Maria\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe)",     // blanks
      "C:\\Usu\xC3\xA1rios\\Jos\xC3\xA9\\\xF0\x9F\x8E\xB5\\RadioKAMBRUL.exe",  // non-ASCII, a surrogate pair
      R"(\\servidor\pasta\RadioKAMBRUL.exe)",
  };
  for (const char* path : paths) {
    // A true result carries an error, so false means the value was written.
    ASSERT_FALSE(writeAutoStartValue(name, path));
    const std::optional<StoredValue> stored = readRunValue(name);
    ASSERT_TRUE(stored) << path;
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
    // A value written without its NUL would be two bytes short here.
    EXPECT_EQ(stored->size, storedCommand(path).size() * sizeof(wchar_t)) << path;
    EXPECT_TRUE(stored->data == storedCommand(path)) << path;
  }
  deleteRunValue(name);
}

// Every value of the Run key, to put back after the key has been removed.
struct SavedValue {
  std::wstring name;
  DWORD type;
  // Holds plain bytes, since values of other programs can have any registry type.
  std::string data;
};

std::vector<SavedValue> saveRunValues() {
  std::vector<SavedValue> saved;
  UniqueHKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return saved;
  // Indexes run from 0 until the call fails, which also marks the end. Nothing may change the key
  // meanwhile, or the indexes would shift.
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];
    // nameLength goes in as the buffer size and comes back as the name's length without the NUL,
    // so it has to be set anew on each pass.
    DWORD nameLength = 16384, type = 0, size = 0;
    if (RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      break;
    SavedValue value{std::wstring(name, nameLength), type, std::string(size, '\0')};
    RegQueryValueExW(key.get(), value.name.c_str(), nullptr, &value.type,
                     reinterpret_cast<BYTE*>(value.data.data()), &size);
    saved.push_back(value);
  }
  return saved;
}

TEST(AutoStartValue, WrittenOnEveryStartAndKeyCreatedWhenMissing) {
  const std::string name = "RadioKAMBRUL-teste-de-unidade";
  const std::vector<SavedValue> saved = saveRunValues();
  // This takes all values of the key with it, so they must have been saved before.
  RegDeleteKeyW(HKEY_CURRENT_USER, kRunKey);
  UniqueHKey gone;
  // Makes sure the key is really gone; otherwise the next write would not show that it gets
  // created.
  ASSERT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, gone.put()), ERROR_SUCCESS);

  EXPECT_FALSE(writeAutoStartValue(name, "C:\\a.exe"));
  EXPECT_FALSE(writeAutoStartValue(name, "C:\\b.exe"));  // rewritten, not kept
  const std::optional<StoredValue> stored = readRunValue(name);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->data == storedCommand("C:\\b.exe"));
  deleteRunValue(name);

  UniqueHKey key;
  // Opening is enough, because the writes above have created the key again.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.put()), ERROR_SUCCESS);
  for (const SavedValue& value : saved)
    RegSetValueExW(key.get(), value.name.c_str(), 0, value.type,
                   reinterpret_cast<const BYTE*>(value.data.data()), static_cast<DWORD>(value.data.size()));
}

TEST(AutoStart, NamesTheRunningExecutableUnderTheEditionsValue) {
  const std::string edition = editionName();
  const std::optional<StoredValue> before = readRunValue(edition);
  // Picks a name that is not the running edition's: RadioKAMBRUL is checked against
  // RadioKAMBRUL-teste, any other edition against RadioKAMBRUL.
  const std::string other = edition == "RadioKAMBRUL" ? "RadioKAMBRUL-teste" : "RadioKAMBRUL";
  const std::optional<StoredValue> otherBefore = readRunValue(other);

  autoStart();
  const std::optional<StoredValue> stored = readRunValue(edition);
  const Result<std::string> self = runningExePath();
  ASSERT_TRUE(self);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
  EXPECT_TRUE(stored->data == storedCommand(self.value())) << toUtf8(stored->data);
  EXPECT_EQ(stored->size, storedCommand(self.value()).size() * sizeof(wchar_t));

  const std::optional<StoredValue> otherAfter = readRunValue(other);  // the other edition's is left alone
  // The other value may be absent, but then it must be absent both before and after; the data is
  // compared only when both reads found it.
  EXPECT_EQ(otherBefore.has_value(), otherAfter.has_value());
  if (otherBefore && otherAfter) {
    EXPECT_TRUE(otherBefore->data == otherAfter->data);
  }

  // Leave the prefix as it was for the system tests.
  if (!before) {
    deleteRunValue(edition);
  } else {
    UniqueHKey key;
    RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.put());
    // The saved size already counts whatever NUL was stored, so the bytes go back exactly as they
    // were read.
    RegSetValueExW(key.get(), toWide(edition).c_str(), 0, before->type,
                   reinterpret_cast<const BYTE*>(before->data.data()), before->size);
  }
}

}  // namespace
}  // namespace player
