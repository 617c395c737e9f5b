#include "install/portable/uninstall_entry.h"

#include <gtest/gtest.h>

#include <map>

#include "base/portable/launch_flags.h"
#include "install/portable/command_line.h"

namespace player {
namespace {

InstalledCopy copyAt(const std::string& exe, std::uint64_t bytes = 0) {
  return {"Rádio KAMBRUL", "1.0.2", exe, R"(C:\Users\Zé Ana\AppData\Local\RadioKAMBRUL)", bytes};
}

std::map<std::string, std::string> texts(const InstalledCopy& copy) {
  std::map<std::string, std::string> byName;
  for (const EntryText& value : entryTexts(copy)) byName[value.name] = value.text;
  return byName;
}

TEST(UninstallEntry, CommandsStartTheInstalledCopyWithTheFlagsWhateverItsPath) {
  for (const char* exe : {R"(C:\Users\Zé Ana\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe)",
                          R"(C:\Users\ana\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe)",
                          R"(\\srv\perfis\a b\RadioKAMBRUL\RadioKAMBRUL.exe)"}) {
    const auto values = texts(copyAt(exe));
    // Windows splits them as CommandLineToArgvW does.
    const std::vector<std::string> plain = splitCommandLine(values.at("UninstallString"));
    const std::vector<std::string> quiet = splitCommandLine(values.at("QuietUninstallString"));
    EXPECT_EQ(plain, (std::vector<std::string>{exe, "--desinstalar"}));
    EXPECT_EQ(quiet, (std::vector<std::string>{exe, "--desinstalar", "--silencioso"}));
    const LaunchFlags plainFlags = parseLaunchFlags(plain);
    const LaunchFlags quietFlags = parseLaunchFlags(quiet);
    EXPECT_TRUE(plainFlags.uninstall && !plainFlags.quiet);
    EXPECT_TRUE(quietFlags.uninstall && quietFlags.quiet);
    EXPECT_EQ(values.at("DisplayIcon"), std::string(exe) + ",0");
  }
}

TEST(UninstallEntry, TheSizeInKibRoundsUpAndSaturates) {
  struct Case {
    std::uint64_t bytes;
    std::uint32_t kib;
  };
  const Case cases[] = {{0, 0},    {1, 1},         {1024, 1},
                        {1025, 2}, {290'000, 284}, {std::uint64_t{1} << 50, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    std::map<std::string, std::uint32_t> numbers;
    for (const EntryNumber& value : entryNumbers(copyAt("x.exe", c.bytes)))
      numbers[value.name] = value.number;
    EXPECT_EQ(numbers.at("EstimatedSize"), c.kib) << c.bytes;
    EXPECT_EQ(numbers.at("NoModify"), 1u);
    EXPECT_EQ(numbers.at("NoRepair"), 1u);
  }
}

TEST(UninstallEntry, InstallDateIsYearMonthDayInDigits) {
  EXPECT_EQ(installDateText(2026, 12, 18), "20261218");
  EXPECT_EQ(installDateText(2027, 1, 5), "20270105");
}

TEST(LaunchFlags, ExactCaseSensitiveAnyPositionNeverTheProgramsName) {
  EXPECT_TRUE(parseLaunchFlags({"p", "x", "--silencioso", "--desinstalar"}).uninstall);
  EXPECT_TRUE(parseLaunchFlags({"p", "--silencioso", "--desinstalar"}).quiet);
  EXPECT_FALSE(parseLaunchFlags({"--desinstalar"}).uninstall) << "the program's own name";
  EXPECT_FALSE(parseLaunchFlags({"p", "--Desinstalar"}).uninstall);
  EXPECT_FALSE(parseLaunchFlags({"p", "--desinstalar=1"}).uninstall);
  EXPECT_FALSE(parseLaunchFlags({"p", "--desinstalar"}).quiet);
}

}  // namespace
}  // namespace player
