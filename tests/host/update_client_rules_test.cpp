#include "update/portable/update_client_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "update/portable/update_limits.h"

namespace player {
namespace {

// "final", "-> <next address> (Referer: <referer>)" or "error: <text>".
std::string outcome(const Result<std::optional<NextHop>>& next) {
  if (!next) return "error: " + next.error().text;
  if (!next.value()) return "final";
  const NextHop& hop = *next.value();
  return "-> " + hop.url.written + " (Referer: " + hop.referer.value_or("none") + ")";
}

TEST(UpdateHop, WhatFollowsAnAnswer) {
  struct Case {
    const char* current;
    int status;
    const char* location;
    int requestsSoFar;
    const char* outcome;
  };
  const Case cases[] = {
      // The answer is the final one.
      {"https://h/a.exe", 200, "", 1, "final"},
      {"https://h/a.exe", 200, "/b.exe", 1, "final"},  // a Location outside a redirect
      {"https://h/a.exe", 404, "", 1, "final"},
      {"https://h/a.exe", 304, "/b.exe", 1, "final"},
      {"https://h/a.exe", 302, "", 1, "final"},  // a redirect that leads nowhere
      // Every redirect status, each with its Referer.
      {"https://h/a.exe", 301, "/b.exe", 1, "-> https://h/b.exe (Referer: https://h/a.exe)"},
      {"https://h/a.exe", 302, "b.exe?v=2", 1, "-> https://h/b.exe?v=2 (Referer: https://h/a.exe)"},
      {"https://h/a.exe", 303, "https://o:8443/b.exe", 1,
       "-> https://o:8443/b.exe (Referer: https://h/a.exe)"},
      {"https://h/a.exe", 307, "//o/b.exe", 1, "-> https://o/b.exe (Referer: https://h/a.exe)"},
      {"https://h/a.exe", 308, " /b.exe\t", 1, "-> https://h/b.exe (Referer: https://h/a.exe)"},
      // The Referer drops user information and fragment; the next address keeps them as resolved.
      {"https://u:pw@h/a.exe?x#top", 302, "/b.exe", 1,
       "-> https://u:pw@h/b.exe (Referer: https://h/a.exe?x)"},
      {"https://h/a.exe", 302, "HTTPS://O/b.exe", 1, "-> https://O/b.exe (Referer: https://h/a.exe)"},
      // https only.
      {"https://h/a.exe", 302, "http://h/b.exe", 1,
       "error: Get \"http://h/b.exe\": redirect to a non-https address refused"},
      {"https://h/a.exe", 302, "ftp://h/b.exe", 1,
       "error: Get \"ftp://h/b.exe\": redirect to a non-https address refused"},
      {"https://h/a.exe", 302, "mailto:x", 1,
       "error: Get \"mailto:x\": redirect to a non-https address refused"},
      // The next hop's host comes from the parsed parts, as the request reads them.
      {"https://U@H.Example:8443/a.exe", 302, "/b.exe", 1,
       "-> https://U@H.Example:8443/b.exe (Referer: https://H.Example:8443/a.exe)"},
      {"https://h\\d\\a.exe", 302, "b.exe", 1, "-> https://h/d/b.exe (Referer: https://h/d/a.exe)"},
      // The request limit: the last request may not redirect again, whatever the target.
      {"https://h/a.exe", 302, "/b.exe", kMaxUpdateRequests - 1,
       "-> https://h/b.exe (Referer: https://h/a.exe)"},
      {"https://h/a.exe", 302, "/b.exe", kMaxUpdateRequests,
       "error: Get \"https://h/b.exe\": stopped after 10 redirects"},
      {"https://h/a.exe", 302, "http://h/b.exe", kMaxUpdateRequests,
       "error: Get \"http://h/b.exe\": stopped after 10 redirects"},
      // A target that does not parse.
      {"https://h/a.exe", 302, "https://h:99999/b.exe", 1,
       "error: parse \"https://h:99999/b.exe\": invalid port \":99999\" after host"},
      {"https://h/a.exe", 302, "//h:99999/b.exe", 1,
       "error: parse \"https://h:99999/b.exe\": invalid port \":99999\" after host"},
  };
  for (const Case& c : cases) {
    const Url current = parseUrl(c.current).value();
    EXPECT_EQ(outcome(nextHop(current, HopAnswer{c.status, c.location}, c.requestsSoFar)), c.outcome)
        << c.current << " " << c.status << " Location: " << c.location << " after " << c.requestsSoFar;
  }
}

TEST(RedirectLocation, ResolvedAgainstTheAddressThatAnswered) {
  // RFC 3986 5.4's examples, and the forms servers send.
  const Url base = parseUrl("https://a/b/c/d;p?q").value();
  struct Case {
    const char* location;
    const char* resolved;
  };
  const Case cases[] = {
      {"g", "https://a/b/c/g"},
      {"./g", "https://a/b/c/g"},
      {"g/", "https://a/b/c/g/"},
      {"/g", "https://a/g"},
      {"//g", "https://g"},
      {"?y", "https://a/b/c/d;p?y"},
      {"g?y", "https://a/b/c/g?y"},
      {"#s", "https://a/b/c/d;p?q#s"},
      {"", "https://a/b/c/d;p?q"},
      {".", "https://a/b/c/"},
      {"..", "https://a/b/"},
      {"../g", "https://a/b/g"},
      {"../../../g", "https://a/g"},
      {"/./g", "https://a/g"},
      {"g/../h", "https://a/b/c/h"},
      {"https://other:8443/x.exe", "https://other:8443/x.exe"},
      {"HTTP://plain/x.exe", "http://plain/x.exe"},
      {"  /spaced.exe ", "https://a/spaced.exe"},
      {"\\\\evil\\x.exe", "https://evil/x.exe"},  // backslashes read as a browser reads them
  };
  for (const Case& c : cases) {
    const ResolvedReference resolved = resolveLocation(base, c.location);
    ASSERT_TRUE(resolved.url.ok()) << c.location;
    EXPECT_EQ(resolved.written, c.resolved) << "Location: " << c.location;
    EXPECT_EQ(resolved.url.value().written, c.resolved) << "Location: " << c.location;
  }
}

TEST(RedirectReferer, PreviousHopWithoutSecretsOrFragment) {
  auto referer = [](const char* previous, const char* next) {
    return refererFor(parseUrl(previous).value(), parseUrl(next).value());
  };
  EXPECT_EQ(referer("https://a/p.exe?x=1", "https://b/q.exe"), "https://a/p.exe?x=1");
  EXPECT_EQ(referer("https://u:pw@a/p.exe#top", "https://b/q.exe"), "https://a/p.exe");
  EXPECT_EQ(referer("http://a/p.exe", "https://b/q.exe"), "http://a/p.exe");
  EXPECT_EQ(referer("https://a/p.exe", "http://b/q.exe"), std::nullopt);  // never leaks to plain HTTP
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
