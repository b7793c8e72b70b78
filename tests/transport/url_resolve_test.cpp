/*
 * Checks how a reference found on a page is joined with the address of that page.
 * ResolveUrlRfc3986 follows the standard to the letter and runs through its example tables.
 * ResolveUrl is for links as pages write them: it also tidies the result the way browsers do, and
 * leaves schemes other than http and https to the strict rules. Both return an empty optional on
 * failure, which the tables turn into a text that no row expects.
 */
#include "transport/url_resolve.h"

#include <gtest/gtest.h>

#include <string>

namespace trawlix {
namespace {

struct ResolveCase {
  const char* reference;
  const char* expected;
};

// RFC 3986 section 5.4, against its base URI.
constexpr const char* kRfcBase = "http://a/b/c/d;p?q";

// A relative path replaces what follows the last slash of the base path, here "d;p", and drops the
// query: "../g" goes from /b/c/ up to /b/ and gives /b/g. An empty reference or a bare fragment
// keeps both path and query.
TEST(ResolveUrlRfc3986, NormalExamples) {
  const ResolveCase cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
  };
  for (const ResolveCase& c : cases) {
    EXPECT_EQ(ResolveUrlRfc3986(kRfcBase, c.reference).value_or("(failed)"), c.expected)
        << "reference: " << c.reference;
  }
}

// Surplus ".." segments stop at the root instead of failing. Dots are removed in the path alone,
// so "g?y/../x" and "g#s/../x" stay as they are, while "g;x=1/../y" loses its whole "g;x=1"
// segment.
TEST(ResolveUrlRfc3986, AbnormalExamples) {
  const ResolveCase cases[] = {
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // strict parser
  };
  for (const ResolveCase& c : cases) {
    EXPECT_EQ(ResolveUrlRfc3986(kRfcBase, c.reference).value_or("(failed)"), c.expected)
        << "reference: " << c.reference;
  }
}

TEST(ResolveUrl, PageLinksResolveAsABrowserResolvesThem) {
  const struct {
    const char* base;
    const char* reference;
    const char* expected;
  } cases[] = {
      {"http://h:8080/dir/page.html", "img/a.jpg", "http://h:8080/dir/img/a.jpg"},
      {"https://h/dir/", "/top.gif", "https://h/top.gif"},
      {"http://h", "a.gif", "http://h/a.gif"},
      {"http://h?q", "a.gif", "http://h/a.gif"},
      {"http://h/p", "//other:81/x.png", "http://other:81/x.png"},
      {"http://h/p", "my pic%20x.jpg", "http://h/my%20pic%20x.jpg"},
      {"http://h/a/b#frag", "", "http://h/a/b"},
      {"http://h/a/b", "HTTPS://X/y/../z", "https://x/z"},
      // Another scheme is resolved by RFC 3986 and left as written.
      {"http://h/a/b", "tel:+123", "tel:+123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveUrl(c.base, c.reference).value_or("(failed)"), c.expected)
        << c.base << " + " << c.reference;
  }
}

TEST(ResolveUrl, FailsWithoutAnAbsoluteBaseOrPastTheLengthLimit) {
  EXPECT_FALSE(ResolveUrl("a/b.html", "c.gif").has_value());
  // A complete URL needs nothing from the base, so a useless base does no harm here.
  EXPECT_EQ(ResolveUrl("a/b.html", "http://h/c.gif").value_or(""), "http://h/c.gif");
  // The base has 9 + 8180 + 1 = 8190 characters. One more letter makes 8191 and is accepted;
  // twenty more make 8210 and are refused. The limit applies to the joined result, since base and
  // reference are each short enough.
  const std::string base = "http://h/" + std::string(8180, 'a') + "/";
  EXPECT_TRUE(ResolveUrl(base, "b").has_value());
  EXPECT_FALSE(ResolveUrl(base, std::string(20, 'b')).has_value());
}

}  // namespace
}  // namespace trawlix
