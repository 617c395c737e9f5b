#include "install/portable/command_line.h"

#include <gtest/gtest.h>

namespace player {
namespace {

TEST(QuoteArgument, Table) {
  struct Case { const char* argument; const char* quoted; };
  const Case cases[] = {
      {"--reiniciar", "--reiniciar"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"tab\there", "\"tab\there\""},
      {R"(C:\Program Files\x\)", R"("C:\Program Files\x\\")"},  // trailing backslash doubled
      {R"(C:\dir\)", R"(C:\dir\)"},                          // no space: unchanged
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"(a\\\"b)"},                              // backslash before a quote doubled
      {R"(a\\b)", R"(a\\b)"},                                // backslashes elsewhere untouched
      {"url.dll,FileProtocolHandler", "url.dll,FileProtocolHandler"},
      {"https://go.microsoft.com/fwlink/p/?LinkId=2124703", "https://go.microsoft.com/fwlink/p/?LinkId=2124703"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteArgument(c.argument), c.quoted) << c.argument;
}

TEST(BuildCommandLine, ProgramThenArgumentsJoinedBySingleBlanks) {
  EXPECT_EQ(buildCommandLine("rundll32", {"url.dll,FileProtocolHandler", "https://x/y?z=1"}),
            "rundll32 url.dll,FileProtocolHandler https://x/y?z=1");
  EXPECT_EQ(buildCommandLine(R"(C:\Users\João Silva\RadioKAMBRUL.exe)", {"--instalou"}),
            R"("C:\Users\João Silva\RadioKAMBRUL.exe" --instalou)");
}

}  // namespace
}  // namespace player
