/*
 * Program names are resolved to full paths from a search path and an extension list, against a
 * table of files instead of a disk. Each test fills TableProbe and a SearchEnvironment, then
 * changes one of them between calls to findProgram(), so the order of steps within a test matters.
 */
#include "install/portable/program_search.h"

#include <gtest/gtest.h>

#include <set>

namespace player {
namespace {

// A file system of named files; "same file" pairs are listed explicitly.
class TableProbe : public FileProbe {
 public:
  // Names match exactly, letter case included. Finding powershell.exe through ".EXE" therefore
  // needs the extension in lower case.
  std::set<std::string> files;
  std::set<std::pair<std::string, std::string>> same;

  bool isFile(const std::string& path) const override { return files.count(path) > 0; }
  bool sameFile(const std::string& a, const std::string& b) const override {
    // A pair is listed once but holds in both directions, so the search may ask in either order.
    return a == b || same.count({a, b}) || same.count({b, a});
  }
};

TEST(FindProgram, SearchesPathInOrderWithExtensions) {
  TableProbe probe;
  probe.files = {R"(C:\b\powershell.exe)", R"(C:\c\powershell.com)", R"(C:\c\powershell.exe)"};
  // The first folder lacks the program and the empty entry between the semicolons is passed over,
  // so the hit comes from C:\b.
  SearchEnvironment env{R"(C:\a;;C:\b;C:\c)", ".COM;.EXE", false};
  Result<std::string> found = findProgram("powershell", env, probe);
  ASSERT_TRUE(found.ok()) << found.error().text;
  EXPECT_EQ(found.value(), R"(C:\b\powershell.exe)");

  env.path = R"(C:\c;C:\b)";  // PATHEXT order decides within one folder
  EXPECT_EQ(findProgram("powershell", env, probe).value(), R"(C:\c\powershell.com)");
}

TEST(FindProgram, DefaultExtensionsWhenPathExtIsEmpty) {
  TableProbe probe;
  probe.files = {R"(C:\w\rundll32.exe)"};
  EXPECT_EQ(findProgram("rundll32", {R"(C:\w)", "", false}, probe).value(), R"(C:\w\rundll32.exe)");
}

TEST(FindProgram, NeverTakesTheCurrentFolder) {
  TableProbe probe;
  probe.files = {R"(.\rundll32.exe)"};
  SearchEnvironment env{R"(C:\w)", ".EXE", false};
  EXPECT_FALSE(findProgram("rundll32", env, probe).ok()) << "only in the current folder";

  probe.files.insert(R"(C:\w\rundll32.exe)");
  // A different file of that name in the current folder makes the whole search fail, even though
  // the path has a proper hit.
  EXPECT_FALSE(findProgram("rundll32", env, probe).ok()) << "current folder holds another file";

  probe.same.insert({R"(.\rundll32.exe)", R"(C:\w\rundll32.exe)"});
  EXPECT_EQ(findProgram("rundll32", env, probe).value(), R"(C:\w\rundll32.exe)") << "same file";

  probe.same.clear();
  env.noDefaultCurrentDirectory = true;  // the current folder is not even looked at
  EXPECT_EQ(findProgram("rundll32", env, probe).value(), R"(C:\w\rundll32.exe)");
}

TEST(FindProgram, RefusesRelativePathEntriesAndReportsMissingPrograms) {
  TableProbe probe;
  probe.files = {R"(tools\powershell.exe)", R"(C:\late\powershell.exe)"};
  // The relative folder comes first and holds the program. The search stops there with an error
  // and does not go on to C:\late.
  SearchEnvironment env{R"(tools;C:\late)", ".EXE", true};
  Result<std::string> found = findProgram("powershell", env, probe);
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().text.find("relativa"), std::string::npos) << found.error().text;

  EXPECT_FALSE(findProgram("nada", env, probe).ok());
}

TEST(FindProgram, FullPathsAreUsedUnchanged) {
  TableProbe probe;
  const std::string path = R"(C:\Users\ana\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe)";
  // The probe knows no files and the path is empty, so the result cannot depend on either.
  EXPECT_EQ(findProgram(path, {"", "", false}, probe).value(), path);
}

}  // namespace
}  // namespace player
