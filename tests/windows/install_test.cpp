// Copying through the copy temporary and making the install folder, on real
// files under Wine, with real faults: a target held open without delete
// sharing refuses the rename, as a running program's file does.
#include "install/install.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/handles.h"
#include "base/identity.h"
#include "base/wide_text.h"

namespace player {
namespace {

std::string readFile(const std::string& path) {
  UniqueFile file(CreateFileW(toWide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              0, nullptr));
  if (!file) return "<missing>";
  std::string data;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) data.append(buffer, read);
  return data;
}

void writeFile(const std::string& path, const std::string& data) {
  UniqueFile file(CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(file) << path;
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
}

bool exists(const std::string& path) {
  return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Bytes that show a shifted or truncated copy: not a repeated pattern, and
// longer than one copy buffer.
std::string sampleBytes(size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    data[i] = static_cast<char>(seed >> 16);
  }
  return data;
}

// Each test works in its own fresh folder under the temporary folder, with
// a name holding blanks and non-ASCII letters.
class InstallFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = toUtf8(temp) + "instalação de teste " + info->name() + "-" + std::to_string(GetCurrentProcessId());
    ASSERT_FALSE(createFolders(dir_));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(toWide(dir_)), ignored);
  }
  std::string path(const std::string& name) const { return dir_ + "\\" + name; }
  std::string dir_;
};

TEST_F(InstallFilesTest, CopiesEveryByteThroughTheTemporaryAndLeavesNothingElse) {
  struct Case {
    const char* why;
    size_t size;
    bool targetExists;
    size_t staleTemporary;
  };
  const Case cases[] = {
      {"new target", 700 * 1024 + 17, false, 0},
      {"empty source", 0, false, 0},
      {"older build replaced", 300 * 1024, true, 0},
      {"longer temporary from an earlier attempt is emptied", 1000, false, 900 * 1024},
      {"both", 5000, true, 10},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string source = path("RadioKAMBRUL (baixado).exe");
    const std::string target = path("RadioKAMBRUL.exe");
    const std::string bytes = sampleBytes(c.size, ++seed);
    writeFile(source, bytes);
    DeleteFileW(toWide(target).c_str());
    if (c.targetExists) writeFile(target, "versão antiga");
    if (c.staleTemporary) writeFile(target + ".tmp", std::string(c.staleTemporary, 'x'));

    EXPECT_FALSE(copyFile(source, target));
    EXPECT_TRUE(readFile(target) == bytes);
    EXPECT_FALSE(exists(target + ".tmp"));
    EXPECT_TRUE(readFile(source) == bytes);
  }
}

TEST_F(InstallFilesTest, CopiesTheRunningProgramItself) {
  const Result<std::string> self = runningExePath();
  ASSERT_TRUE(self);
  const std::string target = path("copia.exe");
  EXPECT_FALSE(copyFile(self.value(), target));
  EXPECT_TRUE(readFile(target) == readFile(self.value()));
}

TEST_F(InstallFilesTest, CopiesOnlyTheData) {
  const std::string source = path("origem.exe");
  const std::string target = path("destino.exe");
  writeFile(source, "dados");
  ASSERT_TRUE(SetFileAttributesW(toWide(source).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

  EXPECT_FALSE(copyFile(source, target));
  EXPECT_EQ(readFile(target), "dados");
  const DWORD attributes = GetFileAttributesW(toWide(target).c_str());
  EXPECT_FALSE(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) << attributes;
  SetFileAttributesW(toWide(source).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(InstallFilesTest, RenameRefusedLeavesTheTargetAndACompleteTemporary) {
  const std::string source = path("novo.exe");
  const std::string target = path("RadioKAMBRUL.exe");
  const std::string bytes = sampleBytes(400 * 1024, 7);
  writeFile(source, bytes);
  writeFile(target, "em uso");
  // Open like a running program's image: others may read, nobody may
  // delete or replace it.
  UniqueFile inUse(
      CreateFileW(toWide(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(inUse);

  const MaybeError error = copyFile(source, target);
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->text.empty());
  EXPECT_EQ(readFile(target), "em uso");
  EXPECT_TRUE(readFile(target + ".tmp") == bytes);

  // Once the program has ended, the next attempt reuses the temporary.
  inUse.reset();
  EXPECT_FALSE(copyFile(source, target));
  EXPECT_TRUE(readFile(target) == bytes);
  EXPECT_FALSE(exists(target + ".tmp"));
}

TEST_F(InstallFilesTest, OpenFailuresChangeNothing) {
  const std::string target = path("RadioKAMBRUL.exe");
  MaybeError error = copyFile(path("não existe.exe"), target);
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->text.empty());
  EXPECT_FALSE(exists(target + ".tmp"));
  EXPECT_FALSE(exists(target));

  writeFile(path("origem.exe"), "dados");
  error = copyFile(path("origem.exe"), path("sem pasta\\RadioKAMBRUL.exe"));  // no folder for the temporary
  ASSERT_TRUE(error);
  EXPECT_FALSE(exists(path("sem pasta")));
}

TEST_F(InstallFilesTest, CreatesFoldersWithTheirParents) {
  EXPECT_FALSE(createFolders(path("a\\b\\c")));
  EXPECT_TRUE(GetFileAttributesW(toWide(path("a\\b\\c")).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(createFolders(path("a\\b\\c")));  // an existing folder is used as it is
  EXPECT_FALSE(createFolders(path("a/b/./d//e")));

  // Relative to the current folder, as when LOCALAPPDATA is unset.
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(toWide(dir_).c_str()));
  const MaybeError relative = createFolders("RadioKAMBRUL\\dados");
  SetCurrentDirectoryW(previous);
  EXPECT_FALSE(relative);
  EXPECT_TRUE(exists(path("RadioKAMBRUL\\dados")));
}

TEST_F(InstallFilesTest, FileInTheFoldersPlaceIsAnError) {
  writeFile(path("RadioKAMBRUL"), "um arquivo");
  EXPECT_TRUE(createFolders(path("RadioKAMBRUL")));
  EXPECT_TRUE(createFolders(path("RadioKAMBRUL\\sub")));  // a file as a parent
  EXPECT_EQ(readFile(path("RadioKAMBRUL")), "um arquivo");
}

}  // namespace
}  // namespace player
