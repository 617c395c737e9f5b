#include "update/portable/update_rules.h"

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

TEST(NoProxy, EntriesAndTheirReach) {
  struct Case {
    const char* host;
    int port;
    const char* noProxy;
    bool bypass;
  };
  const Case cases[] = {
      {"example.com", 443, "example.com", true},
      {"cdn.example.com", 443, "example.com", true},  // sub-domains too
      {"badexample.com", 443, "example.com", false},  // not a suffix on a dot
      {"example.com", 443, ".example.com", false},    // leading dot: sub-domains only
      {"cdn.example.com", 443, ".example.com", true},
      {"cdn.example.com", 443, "*.example.com", true},
      {"EXAMPLE.com", 443, " foo.org , Example.COM ", true},  // case and blanks
      {"example.com", 443, "example.com:8443", false},        // port must match
      {"example.com", 8443, "example.com:8443", true},
      {"10.1.2.3", 443, "10.0.0.0/8", true},
      {"11.1.2.3", 443, "10.0.0.0/8", false},
      {"10.1.2.3", 443, "10.1.2.3", true},
      {"::1", 443, "[::1]:443", true},
      {"anything", 443, "*", true},
      {"example.com", 443, "", false},
      {"example.com", 443, ",,", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bypassesProxy(c.host, static_cast<std::uint16_t>(c.port), c.noProxy), c.bypass)
        << c.host << ":" << c.port << " NO_PROXY=" << c.noProxy;
  }
}

TEST(ProxyChoice, CredentialsSplitAtTheFirstRawColonThenDecoded) {
  auto target = parseUrl("https://updates.example.com/p.exe").value();
  struct Case {
    const char* proxy;
    bool hasCredentials;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"http://dom%3Auser:pa%40ss@proxy.lan:3128", true, "dom:user", "pa@ss"},
      {"http://user:pa:ss@proxy.lan:3128", true, "user", "pa:ss"},  // later colons belong to the password
      {"http://user:pa%3Ass@proxy.lan:3128", true, "user", "pa:ss"},
      {"http://us%25er:@proxy.lan", true, "us%er", ""},
      {"http://user@proxy.lan", true, "user", ""},
      {"http://:secret@proxy.lan", true, "", "secret"},
      {"http://proxy.lan:3128", false, "", ""},
  };
  for (const Case& c : cases) {
    auto choice = proxyFor(target, c.proxy, "");
    ASSERT_TRUE(choice.ok() && choice.value()) << c.proxy;
    EXPECT_EQ(choice.value()->hasCredentials, c.hasCredentials) << c.proxy;
    EXPECT_EQ(choice.value()->user, c.user) << c.proxy;
    EXPECT_EQ(choice.value()->password, c.password) << c.proxy;
  }
}

TEST(ProxyChoice, OnlyFromTheEnvironmentValues) {
  auto target = parseUrl("https://updates.example.com/p.exe").value();
  auto none = proxyFor(target, "", "");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());

  auto named = proxyFor(target, "http://bob:p%40ss@proxy.lan:3128", "");
  ASSERT_TRUE(named.ok());
  ASSERT_TRUE(named.value().has_value());
  EXPECT_EQ(named.value()->hostPort, "proxy.lan:3128");
  EXPECT_TRUE(named.value()->hasCredentials);
  EXPECT_EQ(named.value()->user, "bob");
  EXPECT_EQ(named.value()->password, "p@ss");

  auto bare = proxyFor(target, "proxy.lan", "");
  ASSERT_TRUE(bare.ok() && bare.value());
  EXPECT_EQ(bare.value()->hostPort, "proxy.lan:80");

  auto excluded = proxyFor(target, "proxy.lan:3128", "example.com");
  ASSERT_TRUE(excluded.ok());
  EXPECT_FALSE(excluded.value().has_value());

  auto loopback = proxyFor(parseUrl("https://127.0.0.1:9/p.exe").value(), "proxy.lan:3128", "");
  ASSERT_TRUE(loopback.ok());
  EXPECT_FALSE(loopback.value().has_value());

  EXPECT_FALSE(proxyFor(target, "socks5://proxy.lan:1080", "").ok());
  EXPECT_FALSE(proxyFor(target, "http://proxy.lan:notaport", "").ok());
}

}  // namespace
}  // namespace player
