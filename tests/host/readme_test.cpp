// The README's "The page interface" section is what a station's page author
// works from: its tables must say what the code does. Read from the file.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/portable/bridge.h"
#include "bridge/portable/page_handlers.h"
#include "support/recording_bridge_host.h"
#include "update/portable/update_texts.h"

namespace player {
namespace {

// The README's section on the page interface, up to the next heading.
std::string pageInterfaceSection() {
  std::ifstream file(PLAYER_README);
  std::stringstream text;
  text << file.rdbuf();
  const std::string readme = text.str();
  const std::size_t start = readme.find("\n## The page interface\n");
  EXPECT_NE(start, std::string::npos) << "the README has the section";
  const std::size_t end = readme.find("\n## ", start + 1);
  return readme.substr(start, end - start);
}

// The rows of the table whose header starts with `header`: their cells.
std::vector<std::vector<std::string>> tableRows(const std::string& section, const std::string& header) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(section.substr(section.find(header)));
  std::string line;
  std::getline(lines, line);  // the header
  std::getline(lines, line);  // |---|
  while (std::getline(lines, line) && line.rfind("|", 0) == 0) {
    std::vector<std::string> cells;
    std::istringstream parts(line.substr(1));
    std::string cell;
    while (std::getline(parts, cell, '|')) cells.push_back(cell.substr(1, cell.size() - 2));
    rows.push_back(cells);
  }
  return rows;
}

class NoActions final : public PageActions {
  void setCaption(const std::string&) override {}
  MaybeError restart() override { return std::nullopt; }
  void update(std::string_view, UpdateAnswer) override {}
  bool updateRunning() const override { return false; }
};

TEST(Readme, TheFunctionsTableNamesEveryBoundFunctionWithItsArguments) {
  testing::RecordingBridgeHost host;
  NoActions actions;
  std::map<std::string, std::size_t> bound;
  for (const NamedHostFunction& f : pageHostFunctions("R", host, actions))
    bound[f.name] = f.function.argumentCount;

  std::map<std::string, std::size_t> documented;
  for (const auto& row : tableRows(pageInterfaceSection(), "| Function | Arguments |")) {
    ASSERT_GE(row.size(), 2u);
    documented[row[0].substr(1, row[0].size() - 2)] = std::stoul(row[1]);
  }
  EXPECT_EQ(documented, bound);
}

TEST(Readme, EveryRefusalTextIsTheProgramsOwn) {
  const std::string section = pageInterfaceSection();
  // The page's texts the program writes, each quoted in the section.
  std::string out;
  const MaybeError decoder = decodeArgument(JsonValue(JsonNumber::of(std::int64_t{1})), 1, out);
  ASSERT_TRUE(decoder);
  for (const std::string_view text :
       {kArgumentsMismatch, std::string_view(decoder->text), kTooManyRestartsText, kInvalidAddressText,
        kIncompleteText, kTooLargeText, kInvalidProgramText, kBadSignatureText, kDownloadTimeText,
        kOtherEditionText, kOlderVersionText, kSameVersionText, kNoVersionText, kNoInstalledVersionText,
        kUpdateRunningText, kInternalDownloadErrorText}) {
    EXPECT_NE(section.find("\"" + std::string(text) + "\""), std::string::npos) << text;
  }
  // And the update table's first column names only texts the program has.
  std::set<std::string> programTexts;
  for (const std::string_view text :
       {kInvalidAddressText, kTooManyRestartsText, kIncompleteText, kTooLargeText, kInvalidProgramText,
        kBadSignatureText, kOtherEditionText, kOlderVersionText, kSameVersionText, kNoVersionText,
        kNoInstalledVersionText, kUpdateRunningText, kInternalDownloadErrorText})
    programTexts.emplace(text);
  for (const auto& row : tableRows(section, "| Text | Meaning |")) {
    const std::string& text = row[0];
    if (text.rfind('"', 0) != 0 || text.find('<') != std::string::npos) continue;  // a form, not a text
    EXPECT_TRUE(programTexts.count(text.substr(1, text.size() - 2))) << text;
  }
  EXPECT_NE(section.find("\"" + downloadStatusError(404) + "\""), std::string::npos);
  EXPECT_NE(section.find("\"" + std::string(kWriteErrorPrefix) + "<cause>\""), std::string::npos);
}

}  // namespace
}  // namespace player
