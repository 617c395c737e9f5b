#include "update/portable/self_update_rules.h"

#include <gtest/gtest.h>

#include "update/portable/update_texts.h"

namespace player {
namespace {

TEST(UpdateAddress, CheckedAndParsedOnce) {
  const std::string invalid(kInvalidAddressText);
  struct Case {
    const char* address;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"https://h/p.exe", ""},
      {"https://h/dir/RadioKAMBRUL.exe?v=2&x=.zip", ""},
      {"https://h/p.exe?", ""},           // bare "?"
      {"https://h/p.exe?#frag", ""},      // anything after the "?"
      {"https://.exe", ""},               // nothing else is looked at
      {"https://h/p.exe#frag", invalid},  // fragment not stripped
      {"https://h/p.EXE", invalid},
      {"HTTPS://h/p.exe", invalid},
      {"http://h/p.exe", invalid},
      {"https://h/p.zip?f=a.exe", invalid},  // .exe only in the query
      {"https://h/p.exe/", invalid},
      {"https://h/p.ex", invalid},
      {"https:/", invalid},
      {"", invalid},
      {" https://h/p.exe", invalid},  // not trimmed
      // The page's rule holds, but the address does not parse: the client's form.
      {"https://h:99999/p.exe", "parse \"https://h:99999/p.exe\": invalid port \":99999\" after host"},
      {"https://h h/p.exe", "parse \"https://h h/p.exe\": invalid character \" \" in host name"},
  };
  for (const Case& c : cases) {
    auto url = parseUpdateAddress(c.address);
    if (c.error.empty()) {
      ASSERT_TRUE(url.ok()) << c.address << ": " << url.error().text;
      EXPECT_EQ(url.value().written, c.address);
      EXPECT_EQ(url.value().scheme, "https") << c.address;
    } else {
      ASSERT_FALSE(url.ok()) << c.address;
      EXPECT_EQ(url.error().text, c.error) << c.address;
    }
  }
}

TEST(UpdateErrors, TextForms) {
  EXPECT_EQ(downloadStatusError(404), "download 404");
  EXPECT_EQ(downloadStatusError(206), "download 206");
  EXPECT_EQ(requestError("Get", "https://h/p.exe", "connection refused"),
            "Get \"https://h/p.exe\": connection refused");
  EXPECT_EQ(requestError("parse", "https://h:x/p.exe", "invalid port"),
            "parse \"https://h:x/p.exe\": invalid port");
  EXPECT_EQ(openError(R"(C:\a\p.exe.novo)", "Access denied."), R"(open C:\a\p.exe.novo: Access denied.)");
  EXPECT_EQ(renameError(R"(C:\a\p.exe)", R"(C:\a\p.exe.velho)", "Sharing violation."),
            R"(rename C:\a\p.exe C:\a\p.exe.velho: Sharing violation.)");
}

}  // namespace
}  // namespace player
