/*
 * Checks that addresses are read as browsers read them, not as RFC 3986 would. Input goes through
 * ParseWebUrl, with or without a parsed base, and is compared in the form sent to a server, which
 * leaves the fragment out. One table holds a row per rule, with the rule's name printed on a
 * mismatch. Further tests cover hosts outside ASCII under another locale and the naming of an
 * input's scheme.
 */
#include "transport/web_url.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace trawlix {
namespace {

// What goes on the wire for input on a page at base; "(none)" when it is no URL.
std::string Wire(std::string_view input, std::string_view base = "http://example.org/foo/bar") {
  const auto parsedBase = ParseWebUrl(base);
  // A base that does not parse is passed as null. A relative input then has nothing to stand on
  // and gives "(none)".
  const auto url = ParseWebUrl(input, parsedBase ? &*parsedBase : nullptr);
  return url ? url->WithoutFragment() : "(none)";
}

// A row for each rule browsers follow and RFC 3986 does not.
TEST(WebUrl, ParsesAsABrowserDoes) {
  const struct {
    const char* rule;
    std::string input;
    const char* wire;
  } cases[] = {
      {"controls and spaces at the ends", " \x01http://h/a.gif \x1F", "http://h/a.gif"},
      {"tabs and line breaks anywhere", "http://h/a\tb\n.g\rif", "http://h/ab.gif"},
      {"a backslash is a slash", "\\x", "http://example.org/x"},
      {"backslashes in a path", "a\\b\\c.gif", "http://example.org/foo/a/b/c.gif"},
      {"the base's scheme without slashes is relative", "http:/example.com/",
       "http://example.org/example.com/"},
      {"the same for a relative path", "http:x.gif", "http://example.org/foo/x.gif"},
      {"another scheme without slashes is not", "https:x.test/a", "https://x.test/a"},
      {"three slashes take the host after them", "///example.net/x", "http://example.net/x"},
      {"backslashes before a host", "http:\\\\host\\p", "http://host/p"},
      {"%2e segments are dot segments", "/a/b/%2e%2E/c/%2e/d", "http://example.org/a/c/d"},
      {"a trailing dot segment keeps its slash", "/a/b/..", "http://example.org/a/"},
      {"hexadecimal and short IPv4", "http://0x7f.1/", "http://127.0.0.1/"},
      {"octal IPv4", "http://0177.0.0.01/", "http://127.0.0.1/"},
      {"IPv4 with a trailing dot", "http://127.0.0.1./", "http://127.0.0.1/"},
      {"IPv4 past 32 bits", "http://4294967296/", "(none)"},
      {"IPv4 of five parts", "http://1.2.3.4.5/", "(none)"},
      {"a number that is no IPv4 part", "http://foo.09/", "(none)"},
      {"a forbidden code point in a host", "http://a<b/", "(none)"},
      {"a blank in a host", "http://a%20b/", "(none)"},
      {"IPv6, compressed", "http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
      {"IPv6 ending in IPv4", "http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"IPv6 with two ::", "http://[1::2::3]/", "(none)"},
      {"a host that is not ASCII",
       "http://B\xC3\xBC"
       "cher.example/",
       "http://xn--bcher-kva.example/"},
      {"a host in capitals", "HTTP://EXAMPLE.NET/A", "http://example.net/A"},
      {"the path's encode set", "/a b\"<>`{}^%41",
       "http://example.org/a%20b%22%3C%3E%60%7B%7D%5E%41"},
      {"the query's encode set", "?q=a b'\"<>`", "http://example.org/foo/bar?q=a%20b%27%22%3C%3E`"},
      {"bytes that are no ASCII", "/\xC3\xA9t\xC3\xA9.gif", "http://example.org/%C3%A9t%C3%A9.gif"},
      {"the userinfo's encode set", "http://u@s:p:w@h/", "http://u%40s:p%3Aw@h/"},
      {"the fragment never goes on the wire", "a.gif#top part", "http://example.org/foo/a.gif"},
      {"a query of its own keeps the path", "?x", "http://example.org/foo/bar?x"},
      {"the default port is dropped", "https://h:443/x", "https://h/x"},
      {"a port past 65535", "http://h:65536/", "(none)"},
      {"a port that is no number", "http://h:8a/", "(none)"},
      {"another scheme is not ours", "ftp://h/a.gif", "(none)"},
      {"no host", "http:///", "(none)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Wire(c.input), c.wire) << c.rule << ": " << c.input;
  // The three calls share a base with query and fragment or lack a usable one. A relative path
  // drops the base's query, while an empty input keeps it.
  EXPECT_EQ(Wire("x", "https://h/a?q#f"), "https://h/x");
  EXPECT_EQ(Wire("", "https://h/a?q#f"), "https://h/a?q");
  EXPECT_EQ(Wire("a.gif", "not a url"), "(none)");
}

// Conversion of a host to its ASCII form must not depend on the locale of the process, or the same
// link could lead to different addresses on different machines.
TEST(WebUrl, HostsAreTheSameUnderEveryLocale) {
  const std::string input =
      "http://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84/";
  const std::string before = Wire(input);
  EXPECT_EQ(before, "http://xn--e1afmkfd.xn--p1ai/");
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // The text that setlocale returns may be overwritten by its next call, so the name is copied
  // before the locale is changed.
  const std::string saved = previous != nullptr ? previous : "C";
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(Wire(input), before);
  // The locale belongs to the whole process; left changed, it would affect the tests that run
  // later.
  std::setlocale(LC_ALL, saved.c_str());
}

// Leading blanks are skipped and the name is put in lower case. A colon after a slash belongs to
// the path, so "/wiki/File:x.png" has no scheme.
TEST(WebUrl, NamesTheSchemeOfAnInput) {
  EXPECT_EQ(SchemeOf("  Tel:+123"), "tel");
  EXPECT_EQ(SchemeOf("HTTP://x"), "http");
  EXPECT_EQ(SchemeOf("/wiki/File:x.png"), "");
  EXPECT_EQ(SchemeOf("a.gif"), "");
}

}  // namespace
}  // namespace trawlix
