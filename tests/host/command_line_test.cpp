#include "install/portable/command_line.h"

#include <gtest/gtest.h>

#include "install/portable/auto_start_value.h"

namespace player {
namespace {

TEST(QuoteArgument, Table) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  const Case cases[] = {
      {"--reiniciar", "--reiniciar"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"tab\there", "\"tab\there\""},
      {R"(C:\Program Files\x\)", R"("C:\Program Files\x\\")"},  // trailing backslash doubled
      {R"(C:\dir\)", R"(C:\dir\)"},                             // no space: unchanged
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"(a\\\"b)"},  // backslash before a quote doubled
      {R"(a\\b)", R"(a\\b)"},    // backslashes elsewhere untouched
      {"url.dll,FileProtocolHandler", "url.dll,FileProtocolHandler"},
      {"https://go.microsoft.com/fwlink/p/?LinkId=2124703",
       "https://go.microsoft.com/fwlink/p/?LinkId=2124703"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteArgument(c.argument), c.quoted) << c.argument;
}

// Every command line the program writes: for the programs it starts, and the
// log-on start value (a path holds no double quote, so that one is kept as is).
TEST(CommandLinesWritten, Table) {
  struct Case {
    std::string written;
    const char* expected;
  };
  const Case cases[] = {
      {buildCommandLine("rundll32", {"url.dll,FileProtocolHandler", "https://x/y?z=1"}),
       "rundll32 url.dll,FileProtocolHandler https://x/y?z=1"},
      {buildCommandLine(R"(C:\Users\João Silva\RadioKAMBRUL.exe)", {"--instalou"}),
       R"("C:\Users\João Silva\RadioKAMBRUL.exe" --instalou)"},
      {autoStartCommand(R"(C:\Users\Ana Maria\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe)"),
       R"("C:\Users\Ana Maria\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe" --auto)"},
      {autoStartCommand("C:/x/../Jos\xC3\xA9.exe"), "\"C:/x/../Jos\xC3\xA9.exe\" --auto"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected);
}

// The same rules are held against the real CommandLineToArgvW under Wine
// (tests/windows/command_line_test.cpp); these rows pin them down here.
TEST(SplitCommandLine, Table) {
  struct Case {
    const char* line;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {R"("C:\a b\RadioKAMBRUL.exe" --auto)", {R"(C:\a b\RadioKAMBRUL.exe)", "--auto"}},
      {"C:\\x\\p.exe  --instalou\t", {R"(C:\x\p.exe)", "--instalou"}},
      {"p\t a\t\tb ", {"p", "a", "b"}},
      {R"("C:\a b\p.exe"x y)", {R"(C:\a b\p.exe)", "x", "y"}},  // the name ends at its closing quote
      {R"(C:\a\"p.exe a)", {R"(C:\a\"p.exe)", "a"}},            // quotes in an unquoted name are kept
      {R"(p "a b" c"d e"f)", {"p", "a b", "cd ef"}},
      {R"(p "" "")", {"p", "", ""}},
      {R"(p "a b""c d")", {"p", R"(a b"c)", "d"}},  // a doubled quote ends the quoted part
      {R"(p """a""" b)", {"p", R"("a")", "b"}},
      {R"(p a\b a\\b)", {"p", R"(a\b)", R"(a\\b)"}},  // backslashes alone stay as written
      {R"(p a\"b a\\"b c" a\\\"b)", {"p", R"(a"b)", R"(a\b c)", R"(a\"b)"}},
      {R"(p "C:\Program Files\\" --x)", {"p", R"(C:\Program Files\)", "--x"}},
      {R"(p "unclosed a b)", {"p", "unclosed a b"}},
      {"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.arguments) << c.line;
}

TEST(SplitCommandLine, UndoesBuildCommandLine) {
  const std::vector<std::string> arguments = {"", "a b", "\\", R"(say "hi")", R"(C:\dir\ x\)", "é ç", "\t"};
  std::vector<std::string> expected = {"prog"};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(splitCommandLine(buildCommandLine("prog", arguments)), expected);
}

}  // namespace
}  // namespace player
