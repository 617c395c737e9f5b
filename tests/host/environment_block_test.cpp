/*
 * Checks that environmentBlockWithout removes one variable from a block of NUL-ended entries
 * closed by a further NUL. Each row gives a whole block and the whole block expected back, so
 * order, untouched entries and the closing NULs are all compared.
 */
#include "install/portable/environment_block.h"

#include <gtest/gtest.h>

#include <string>

namespace player {
namespace {

using namespace std::string_literals;

TEST(EnvironmentBlockWithout, Table) {
  struct Case {
    const char* what;
    // The s suffix on the rows' literals counts the inner NULs; built from a bare pointer, the
    // string would end at the first one.
    std::wstring block;
    std::wstring expected;
  };
  const Case cases[] = {
      {"the entry dropped, the others kept in order", L"A=1\0PSModulePath=C:\\x;D:\\y\0Path=C:\\w\0\0"s,
       L"A=1\0Path=C:\\w\0\0"s},
      {"names compared without regard to case", L"psmodulepath=a\0PSMODULEPATH=b\0B=2\0\0"s, L"B=2\0\0"s},
      {"a longer or shorter name is another variable",
       L"PSModulePathX=1\0PSModulePat=2\0XPSModulePath=3\0\0"s,
       L"PSModulePathX=1\0PSModulePat=2\0XPSModulePath=3\0\0"s},
      {"a value naming the variable is no match", L"A=PSModulePath=1\0\0"s, L"A=PSModulePath=1\0\0"s},
      {"drive folders keep their leading '='", L"=C:=C:\\dir\0PSModulePath=x\0\0"s, L"=C:=C:\\dir\0\0"s},
      {"an entry without '=' is a name alone", L"PSModulePath\0A=1\0\0"s, L"A=1\0\0"s},
      {"no entry left: still a complete block", L"PSModulePath=x\0\0"s, L"\0\0"s},
      {"an empty block", L"\0\0"s, L"\0\0"s},
      {"a block without its last NUL is read to its end", L"A=1\0PSModulePath=x"s, L"A=1\0\0"s},
      {"values with other letters pass unchanged", L"NOME=Zé ‘x’\0\0"s, L"NOME=Zé ‘x’\0\0"s},
  };
  // The name is the same for every row; only the blocks vary.
  for (const Case& c : cases)
    EXPECT_EQ(environmentBlockWithout(c.block, L"PSModulePath"), c.expected) << c.what;
}

}  // namespace
}  // namespace player
