/*
 * Tables of addresses pin down how a URL string is split into host, port, request target and user
 * info, and which inputs are refused. One test runs parseUrl over good addresses and then over bad
 * ones. Another gives the same strings to parseUrl and parseOrigin and compares the two results
 * with each other. The last fixes the port that each scheme falls back to when an address names
 * none.
 */
#include "base/portable/url.h"

#include <gtest/gtest.h>

#include "bridge/portable/origin.h"

namespace player {
namespace {

TEST(ParseUrl, SplitsWhatTheRequestNeeds) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* target;
    const char* userinfo;
  };
  const Case cases[] = {
      {"https://Example.COM/a/p.exe?x=1", "example.com", 443, "/a/p.exe?x=1", ""},
      {"https://h:8443/p.exe", "h", 8443, "/p.exe", ""},
      {"https://h:/p.exe", "h", 443, "/p.exe", ""},
      {"https://u:pw@h/p.exe", "h", 443, "/p.exe", "u:pw"},
      {"https://[::1]:9/p.exe", "::1", 9, "/p.exe", ""},
      {"https://h", "h", 443, "/", ""},
      {"https://h?q", "h", 443, "/?q", ""},
      {"https://h/p.exe?a#frag", "h", 443, "/p.exe?a", ""},        // fragment never sent
      {"https://h/a b/ç.exe", "h", 443, "/a%20b/%C3%A7.exe", ""},  // raw bytes encoded
      {"http://h/p", "h", 80, "/p", ""},
      // Backslashes before the query are slashes, as browsers read them.
      {"https://a.example\\@b.example/p.exe", "a.example", 443, "/@b.example/p.exe", ""},
      {"https:\\\\h\\d\\p.exe", "h", 443, "/d/p.exe", ""},
      {"https://h/p.exe?a\\b", "h", 443, "/p.exe?a%5Cb", ""},
  };
  for (const Case& c : cases) {
    auto url = parseUrl(c.url);
    // A failed parse ends the test here, before value() is read from it.
    ASSERT_TRUE(url.ok()) << c.url << ": " << url.error().text;
    EXPECT_EQ(url.value().written, c.url);
    EXPECT_EQ(url.value().host, c.host) << c.url;
    EXPECT_EQ(url.value().port, c.port) << c.url;
    EXPECT_EQ(url.value().target, c.target) << c.url;
    EXPECT_EQ(url.value().userinfo, c.userinfo) << c.url;
  }
  // 99999 is above the largest port, 65535. A space is encoded in a path but refused in a host.
  for (const char* bad : {"https://h:99999/p.exe", "https://h:x/p.exe", "https:///p.exe", "https://h/p\n.exe",
                          "https://[::1/p.exe", "https://h h/p.exe", "h/p.exe"}) {
    EXPECT_FALSE(parseUrl(bad).ok()) << bad;
  }
}

// The bridge's origin check and the update client read an address the same
// way: whatever host one sees, the other sees too.
TEST(ParseUrl, OriginAndRequestAgreeOnTheHost) {
  for (const char* url :
       {"https://a.example\\@b.example/", "https://a.example?@b.example/", "https://a.example#@b.example/",
        "https://u:p@a.example:8443/x", "HTTPS://A.Example/", "https:\\\\a.example\\x", "https://[::1]:9/"}) {
    const auto url1 = parseUrl(url);
    const auto origin = parseOrigin(url);
    ASSERT_TRUE(url1.ok() && origin.has_value()) << url;
    // parseUrl strips the brackets of an IPv6 host while parseOrigin keeps them, so "::1" becomes
    // "[::1]" before the comparison. A colon in the host marks that case.
    const std::string host =
        url1.value().host.find(':') != std::string::npos ? "[" + url1.value().host + "]" : url1.value().host;
    EXPECT_EQ(origin->host, host) << url;
    EXPECT_EQ(origin->port, url1.value().port) << url;
  }
}

TEST(DefaultPort, ByScheme) {
  EXPECT_EQ(defaultPort("http"), 80);
  EXPECT_EQ(defaultPort("ws"), 80);
  EXPECT_EQ(defaultPort("https"), 443);
  EXPECT_EQ(defaultPort("wss"), 443);
  // A scheme without a known default gives 0 instead of a guess.
  EXPECT_EQ(defaultPort("ftp"), 0);
}

}  // namespace
}  // namespace player
