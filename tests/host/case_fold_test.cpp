/*
 * Checks the simple case folding of UTF-8 text and the comparisons that ignore case. Chosen
 * samples come first; then the run table is spelled out into a map and foldCase is held against it
 * for every Unicode character. The table serves as its own reference there, so that test shows
 * that foldCase applies the runs, while the samples and the count of foldings guard the table's
 * content. The last test covers sameLexicalPath, which compares paths by their text.
 */
#include "base/portable/case_fold.h"

#include <gtest/gtest.h>

#include <map>

#include "base/portable/case_fold_table.h"
#include "base/portable/path_compare.h"
#include "base/portable/utf8.h"

namespace player {
namespace {

TEST(FoldCase, SimpleFoldingTable) {
  struct Case {
    const char* text;
    const char* folded;
    const char* why;
  };
  // Some literals are broken after a hex escape because the next letter is a hex digit too: \x9F
  // followed directly by e would be read as one longer escape.
  const Case cases[] = {
      {"RadioKAMBRUL.EXE", "radiokambrul.exe", "ASCII"},
      {"\xC3\x81GUA", "\xC3\xA1gua", "Á to á (two-byte UTF-8)"},
      {"\xC3\xA1gua", "\xC3\xA1gua", "already folded"},
      {"Stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "ß has only a full folding (ss): kept"},
      {"\xE1\xBA\x9E", "\xC3\x9F", "capital sharp s U+1E9E folds to ß (simple)"},
      {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
       "Greek Σοφία: capital sigma to σ"},
      {"\xCF\x82", "\xCF\x83", "Greek final sigma ς folds to σ"},
      {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
       "Cyrillic МОСКВА"},
      {"\xD0\x81", "\xD1\x91", "Cyrillic Ё"},
      {"\xE2\x84\xAA", "k", "Kelvin sign folds to k (three-byte source, one-byte result)"},
      {"\xC4\xB0", "\xC4\xB0", "dotted capital I U+0130 has only full and Turkic foldings: kept"},
      {"I", "i", "no Turkic rule: I to i"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "Deseret U+10400 to U+10428 (four bytes)"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", "no case"},
      {"A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3",
       "ill-formed bytes kept as they are"},
      {"\xC0\x81"
       "A",
       "\xC0\x81"
       "a",
       "overlong form is not decoded"},
      {"\xED\xA0\x80"
       "A",
       "\xED\xA0\x80"
       "a",
       "encoded surrogate is not decoded"},
      {"", "", "empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(foldCase(c.text), c.folded) << c.why;
}

TEST(FoldCase, EveryCodePointAgainstTheRunsSpelledOut) {
  // Encodes each code point as UTF-8 (one to four bytes) and folds it: a
  // member of a run must come out as itself plus the run's delta, every
  // other code point (gaps of two-apart runs, the code points around each
  // run, the rest of Unicode) as itself.
  const auto utf8 = [](char32_t c) {
    std::string out;
    appendUtf8(out, c);
    return out;
  };
  std::map<char32_t, char32_t> folds;
  for (size_t i = 0; i < kCaseFoldRunCount; ++i) {
    const CaseFoldRun& run = kCaseFoldRuns[i];
    ASSERT_TRUE(run.stride == 1 || run.stride == 2) << i;
    ASSERT_GT(run.count, 0u) << i;
    if (i > 0) {
      const CaseFoldRun& before = kCaseFoldRuns[i - 1];
      // A run's last member is first + (count - 1) * stride: first 0x100, count 3, stride 2 covers
      // 0x100, 0x102 and 0x104, so the next run has to start above 0x104. Ascending runs also mean
      // that no code point has two foldings.
      ASSERT_LT(before.first + (before.count - 1) * before.stride, run.first) << "runs overlap at " << i;
    }
    for (char32_t k = 0; k < run.count; ++k) {
      const char32_t from = run.first + k * run.stride;
      // Added as signed numbers because a folding may lead downwards: U+1E9E to U+00DF is a delta
      // of -7615.
      folds[from] = static_cast<char32_t>(static_cast<int32_t>(from) + run.delta);
    }
  }
  ASSERT_EQ(folds.size(), 1454u) << "Unicode 15.0 has 1,454 simple foldings";
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates are not characters
    const auto fold = folds.find(c);
    const char32_t expected = fold == folds.end() ? c : fold->second;
    // ASSERT stops at the first mismatch; a systematic error would otherwise be reported up to
    // 1,112,064 times.
    ASSERT_EQ(foldCase(utf8(c)), utf8(expected)) << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(FoldCase, EqualIgnoringCase) {
  EXPECT_TRUE(equalIgnoringCase("\xC3\x89\xC3\x87\xC3\x95", "\xC3\xA9\xC3\xA7\xC3\xB5"));  // ÉÇÕ, éçõ
  EXPECT_FALSE(equalIgnoringCase("a", "\xC3\xA1"));                                        // a is not á
  EXPECT_FALSE(
      equalIgnoringCase("stra\xC3\x9F"
                        "e",
                        "strasse"));  // no full folding
}

TEST(SameLexicalPath, InstalledExecutableUnderOtherSpellings) {
  const char* installed = R"(C:\Users\Jo\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe)";
  struct Case {
    const char* running;
    bool same;
    const char* why;
  };
  // The comparison is by text alone: a folder followed by a dot-dot element cancels out, but JO~1
  // stays different from Jo because short names aren't looked up.
  const Case cases[] = {
      {R"(C:\Users\Jo\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe)", true, "identical"},
      {R"(c:\users\jo\appdata\local\radiokambrul\RADIOKAMBRUL.EXE)", true, "letter case"},
      {"C:/Users/Jo/AppData/Local/RadioKAMBRUL/RadioKAMBRUL.exe", true, "slashes"},
      {R"(C:\Users\\Jo\AppData\\\Local\RadioKAMBRUL\RadioKAMBRUL.exe)", true, "doubled separators"},
      {R"(C:\Users\Jo\.\AppData\Local\.\RadioKAMBRUL\RadioKAMBRUL.exe)", true, "dot elements"},
      {R"(C:\Users\Jo\AppData\Local\x\..\RadioKAMBRUL\RadioKAMBRUL.exe)", true, "dot-dot element"},
      {R"(C:\Users\JO~1\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe)", false, "8.3 name not resolved"},
      {R"(C:\Users\Jo\Downloads\RadioKAMBRUL.exe)", false, "download folder"},
      {R"(D:\Users\Jo\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe)", false, "other drive"},
      {R"(C:\Users\Jo\AppData\Local\RadioKAMBRUL\RadioKAMBRUL.exe.tmp)", false, "copy temporary"},
  };
  for (const Case& c : cases) EXPECT_EQ(sameLexicalPath(c.running, installed), c.same) << c.why;

  // The rows above vary only ASCII letters; these two need the folding of accented, Greek and
  // Cyrillic letters in folder names.
  EXPECT_TRUE(
      sameLexicalPath(R"(C:\Usuários\JOSÉ\RadioKAMBRUL.exe)", R"(c:\usuários\josé\radiokambrul.exe)"));
  EXPECT_TRUE(sameLexicalPath(R"(C:\ΑΘΗΝΑ\МОСКВА\a.exe)", R"(C:\αθηνα\москва\A.EXE)"));
}

}  // namespace
}  // namespace player
