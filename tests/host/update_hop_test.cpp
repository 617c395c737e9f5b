#include "update/portable/update_hop.h"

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
    auto resolved = resolveLocation(base, c.location);
    ASSERT_TRUE(resolved.ok()) << c.location;
    EXPECT_EQ(resolved.value(), c.resolved) << "Location: " << c.location;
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

}  // namespace
}  // namespace player
