// The program splits its own command line; here it is held against the
// real CommandLineToArgvW, line by line, with the quoting that trips
// splitters up.
#include <windows.h>
// The shell headers need windows.h before them.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/wide_text.h"
#include "install/portable/command_line.h"

namespace player {
namespace {

std::vector<std::string> splitWithTheSystem(const std::string& line) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(toWide(line).c_str(), &count);
  std::vector<std::string> out;
  for (int i = 0; argv != nullptr && i < count; ++i) out.push_back(toUtf8(argv[i]));
  LocalFree(argv);
  return out;
}

TEST(SplitCommandLine, AgreesWithCommandLineToArgvW) {
  const char* lines[] = {
      // The program's own starts.
      R"("C:\Users\João Silva\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe" --auto)",
      R"(C:\RadioKAMBRUL\RadioKAMBRUL.exe --instalou)",
      R"("C:\x\RadioKAMBRUL.exe" --reiniciar --outro "com espaço")",
      // Blanks.
      "prog",
      "prog ",
      "prog  a\t\tb  ",
      "\tprog a",
      " prog a",
      "prog\ta",
      "prog \"\"",
      "prog \"\" \"\"",
      // Program names.
      R"("C:\a b\p.exe"x y)",
      R"("C:\a b\p.exe")",
      R"("unclosed name a b)",
      R"(p"q r)",
      R"(C:\a\"p.exe a)",
      R"("" a)",
      R"("")",
      // Quotes.
      R"(p "a b" c)",
      R"(p a"b c"d)",
      R"(p "a)",
      R"(p "a b)",
      R"(p ")",
      R"(p "")",
      R"(p """)",
      R"(p """")",
      R"(p """"")",
      R"(p """""")",
      R"(p a""b)",
      R"(p "a""b")",
      R"(p "a"""b")",
      R"(p "a""""b")",
      R"(p """a""" b)",
      R"(p "a" "" "b")",
      R"(p "" a "")",
      R"(p a"" b)",
      R"(p "a b""c d")",
      // Backslashes.
      R"(p a\b)",
      R"(p a\\b)",
      R"(p a\"b)",
      R"(p a\\"b c")",
      R"(p a\\\"b)",
      R"(p a\\\\"b")",
      R"(p "a\")",
      R"(p "a\\")",
      R"(p "a\\" b)",
      R"(p \)",
      R"(p \\)",
      R"(p \" x)",
      R"(p "\"")",
      R"(p "C:\Program Files\\" --x)",
      R"(p \\server\share\)",
      R"(p a\\\\\"b)",
      // The flags, as they may be written.
      R"(p "--instalou")",
      R"(p --inst"alou")",
      R"(p "--auto" --reiniciar)",
      R"(p --auto=1 -auto --AUTO)",
      "p é ç ã \"ü ö\"",
  };
  for (const char* line : lines) EXPECT_EQ(splitCommandLine(line), splitWithTheSystem(line)) << line;
}

TEST(SplitCommandLine, AnEmptyLineHasNoArgumentsAfterTheProgram) {
  // The system names the running program for an empty line; only what
  // follows the program name is ever read.
  EXPECT_EQ(splitCommandLine(""), std::vector<std::string>{""});
  EXPECT_EQ(splitWithTheSystem("").size(), 1u);
}

}  // namespace
}  // namespace player
