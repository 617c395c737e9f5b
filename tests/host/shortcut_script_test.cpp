#include "install/portable/shortcut_script.h"

#include <gtest/gtest.h>

namespace player {
namespace {

// Length of the single-quote character at `pos` (the apostrophe or U+2018 to
// U+201B in UTF-8), 0 if there is none.
size_t singleQuoteAt(const std::string& text, size_t pos) {
  if (pos < text.size() && text[pos] == '\'') return 1;
  if (pos + 2 < text.size() && text.compare(pos, 2, "\xE2\x80") == 0 &&
      static_cast<unsigned char>(text[pos + 2]) >= 0x98 && static_cast<unsigned char>(text[pos + 2]) <= 0x9B)
    return 3;
  return 0;
}

// Reads the single-quoted literals of a script back the way PowerShell's
// tokenizer does: any single-quote character opens a literal; inside it, a
// single-quote character followed by another stands for the second one, and a
// lone one closes the literal. An unclosed literal fails the test.
std::vector<std::string> singleQuotedLiterals(const std::string& script) {
  std::vector<std::string> literals;
  size_t pos = 0;
  while (pos < script.size()) {
    const size_t open = singleQuoteAt(script, pos);
    if (open == 0) {
      ++pos;
      continue;
    }
    pos += open;
    std::string value;
    bool closed = false;
    while (pos < script.size()) {
      const size_t quote = singleQuoteAt(script, pos);
      if (quote == 0) {
        value += script[pos++];
        continue;
      }
      const size_t next = singleQuoteAt(script, pos + quote);
      if (next == 0) {
        pos += quote;
        closed = true;
        break;
      }
      value += script.substr(pos + quote, next);
      pos += quote + next;
    }
    EXPECT_TRUE(closed) << "unclosed literal in:\n" << script;
    literals.push_back(value);
  }
  return literals;
}

TEST(PowerShellLiteral, DoublesEverySingleQuoteCharacter) {
  struct Case {
    const char* value;
    const char* literal;
  };
  const Case cases[] = {
      {"R\xC3\xA1"
       "dio KAMBRUL.lnk",
       "'R\xC3\xA1"
       "dio KAMBRUL.lnk'"},  // non-ASCII unchanged
      {"", "''"},
      {"d'Ana", "'d''Ana'"},
      {"'", "''''"},
      {"\xE2\x80\x98"
       "a\xE2\x80\x99"
       "b\xE2\x80\x9A"
       "c\xE2\x80\x9B",
       "'\xE2\x80\x98\xE2\x80\x98"
       "a\xE2\x80\x99\xE2\x80\x99"
       "b\xE2\x80\x9A\xE2\x80\x9A"
       "c\xE2\x80\x9B\xE2\x80\x9B'"},
      {"\xE2\x80\x9C\xE2\x80\x9D\"", "'\xE2\x80\x9C\xE2\x80\x9D\"'"},  // double quotes are not single quotes
      {"$env:X `n ${y}", "'$env:X `n ${y}'"},  // nothing expands in a single-quoted literal
      {"C:\\a b\\", "'C:\\a b\\'"},            // a backslash is no escape in PowerShell
  };
  for (const Case& c : cases) EXPECT_EQ(powerShellLiteral(c.value), c.literal) << c.value;
}

TEST(ShortcutScript, ExactText) {
  EXPECT_EQ(shortcutScript("R\xC3\xA1"
                           "dio KAMBRUL.lnk",
                           R"(C:\Users\ana\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe)",
                           R"(C:\Users\ana\AppData\Local\RadioKAMBRUL)"),
            "$shell = New-Object -ComObject WScript.Shell\n"
            "foreach ($folder in @([Environment]::GetFolderPath('Desktop'), "
            "[Environment]::GetFolderPath('Programs'))) {\n"
            "$link = $shell.CreateShortcut((Join-Path $folder 'R\xC3\xA1"
            "dio KAMBRUL.lnk'))\n"
            "$link.TargetPath = 'C:\\Users\\ana\\AppData\\Local\\RadioKAMBRUL\\RadioKAMBRUL.exe'\n"
            "$link.WorkingDirectory = 'C:\\Users\\ana\\AppData\\Local\\RadioKAMBRUL'\n"
            "$link.Save()\n"
            "}");
}

TEST(ShortcutScript, ValuesReadBackExactly) {
  struct Case {
    const char* link;
    const char* target;
    const char* folder;
  };
  const Case cases[] = {
      {"R\xC3\xA1"
       "dio KAMBRUL.lnk",
       R"(C:\Users\ana\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe)",
       R"(C:\Users\ana\AppData\Local\RadioKAMBRUL)"},
      // Apostrophe and typographic quotes in the profile path and the name.
      {"R\xC3\xA1"
       "dio d'Ana\xE2\x80\x99s.lnk",
       "C:\\Users\\O'Brien\xE2\x80\x98"
       "x\xE2\x80\x9A\xE2\x80\x9B\\AppData\\Local\\RadioKAMBRUL\\RadioKAMBRUL.exe",
       "C:\\Users\\O'Brien\xE2\x80\x98"
       "x\xE2\x80\x9A\xE2\x80\x9B\\AppData\\Local\\RadioKAMBRUL"},
      // Quotes at the edges, a value that would close the literal and run code
      // if it were not doubled.
      {"'.lnk", "C:\\x'); Remove-Item C:\\ -Recurse; ('\\a.exe", "\xE2\x80\x99"},
  };
  for (const Case& c : cases) {
    const std::string script = shortcutScript(c.link, c.target, c.folder);
    const std::vector<std::string> expected = {"Desktop", "Programs", c.link, c.target, c.folder};
    EXPECT_EQ(singleQuotedLiterals(script), expected) << script;
  }
}

TEST(ShortcutScript, PowerShellArgumentsInOrder) {
  const std::vector<std::string> expected = {"-NoProfile", "-NonInteractive", "-WindowStyle",
                                             "Hidden",     "-Command",        "script"};
  EXPECT_EQ(powerShellArguments("script"), expected);
}

}  // namespace
}  // namespace player
