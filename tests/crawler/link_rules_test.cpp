#include "crawler/link_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlix {
namespace {

TEST(LinkType, TypesLinksByTheirLastSegment) {
  const struct {
    const char* url;
    const char* type;
  } cases[] = {
      {"http://www.a.com", "htm"},
      {"http://h/dir/", "htm"},
      {"http://h/dir/page", "htm"},
      {"http://h/a.b/c", "htm"},
      {"http://h/a.HTML", "htm"},
      {"http://h/a.html", "htm"},
      {"http://h/a.shtml", "htm"},
      {"http://h/a.SHTM", "htm"},
      {"http://h/pic.JPG", "jpg"},
      {"http://h/x.php?id=1&a=b", "php"},
      {"http://h/x.gif?v=1.2", "gif"},
      {"http://h/x.jpg&size=2", "jpg"},
      {"http://h/cgi-bin/run.", "cgi"},
      {"http://h/dbm/x.", "dbm"},
      {"http://h/x.", "unknown"},
      {"ftp://h/x.gif", "ftp"},
      {"HTTP://H/X.GIF", "gif"},
      {"https://h/x.png", "png"},  // https is typed like http
      {"https://h/", "htm"},
      {"h/x.gif", "gif"},  // no scheme: taken as http
  };
  for (const auto& c : cases) EXPECT_EQ(LinkType(c.url), c.type) << c.url;
}

TEST(ResolveLink, MakesValuesAbsoluteAgainstThePage) {
  TCrackUrl page;
  ASSERT_TRUE(page.Crack("http://h:8080/dir/page.html?q=1"));
  const struct {
    const char* value;
    const char* url;
    const char* kind;
  } cases[] = {
      {"a.gif", "http://h:8080/dir/a.gif", "unknown"},
      {"/top.gif", "http://h:8080/top.gif", "unknown"},
      {"../up.png", "http://h:8080/up.png", "unknown"},
      {"", "http://h:8080/dir/", "unknown"},
      {"x.gif#top", "http://h:8080/dir/x.gif", "unknown"},
      {"#top", "http://h:8080/dir/", "unknown"},
      {"//cdn.test/x.jpg", "http://cdn.test/x.jpg", "unknown"},
      {"HTTP://Other/Y.gif", "HTTP://Other/Y.gif", "unknown"},
      {"https://secure/z.gif", "https://secure/z.gif", "unknown"},
      {"mailto:me@x.test", "me@x.test", "mail"},
      {"MAILTO:", "", "mail"},
      {"file:///c/x.gif", "/c/x.gif", "file"},
      {"javascript:void(0)", "", "unknown"},
      {"JavaScript:go()", "", "unknown"},
      {"my pic.jpg", "http://h:8080/dir/my pic.jpg", "unknown"},
  };
  for (const auto& c : cases) {
    const ResolvedLink link = ResolveLink(page, c.value);
    EXPECT_EQ(link.url, c.url) << "value: " << c.value;
    EXPECT_EQ(link.kind, c.kind) << "value: " << c.value;
  }
}

TEST(ResolveLink, KeepsTheSchemeOfAnHttpsPageAndDropsDefaultPorts) {
  TCrackUrl page;
  ASSERT_TRUE(page.Crack("https://h:443/p/"));
  EXPECT_EQ(ResolveLink(page, "x.jpg").url, "https://h/p/x.jpg");
  ASSERT_TRUE(page.Crack("http://h/p"));
  EXPECT_EQ(ResolveLink(page, "x.jpg").url, "http://h/p/x.jpg");  // /p names a directory
}

std::vector<std::pair<std::string, int32_t>> Scan(const std::string& body) {
  std::vector<std::pair<std::string, int32_t>> found;
  ScanLinkValues(body, [&](const FoundValue& value) {
    found.emplace_back(std::string(value.value), value.countArea);
  });
  return found;
}

using Found = std::vector<std::pair<std::string, int32_t>>;

TEST(ScanLinkValues, FindsHrefAndSrcValuesAsTheCharacterScanDoes) {
  const struct {
    const char* body;
    Found found;
  } cases[] = {
      {"<a href=\"a.html\">x", {{"a.html", 8}}},
      {"<img src='b.gif'>x", {{"b.gif", 0}}},
      {"<a href=a.html>x", {{"a.html", 8}}},
      {"<a href=a.html title=x>", {{"a.html", 8}}},
      {"<A HREF=\"x\">y", {{"x", 8}}},
      {"<a href = \"x\">y", {}},
      {"<a href=\"a'b\">y", {{"a", 8}}},
      {"<a href=\"a>b\">y", {{"\"a", 8}}},
      {"<a href=\"a\"", {}},  // the closing quote is the page's last character
      {"<a href=\"\">x", {{"", 8}}},
      {"<a href=>x", {{"", 8}}},
      {"<a xhref=\"p\"> <i data-src=\"q\">x", {{"p", 9}, {"q", 0}}},
      {"<a href=a\tb>x", {{"a\tb", 8}}},
      {"<a href=\"a b\">x", {{"a b", 8}}},
      {"href=\"a\" href=\"b\"x", {{"a", 5}, {"b", 14}}},
      // A name that starts right after the previous value is not seen.
      {"href=\"a\"href=\"b\"x", {{"a", 5}}},
      {"src=x>", {}},  // the ">" is the last character
      {"=src=x>y", {{"x", 0}}},
      {"", {}},
      {"=", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(c.body), c.found) << c.body;
}

TEST(ScanLinkValues, ReportsProgressOnLongPagesAndStopsWhenToldTo) {
  const std::string body(20000, 'x');
  int calls = 0;
  ScanLinkValues(
      body, [](const FoundValue&) {}, [&] { return ++calls > 0; });
  EXPECT_GE(calls, 4);

  std::string links;
  for (int i = 0; i < 2000; ++i) links += "<img src=\"" + std::to_string(i) + ".gif\"> ";
  int found = 0;
  ScanLinkValues(
      links, [&](const FoundValue&) { ++found; }, [] { return false; });
  EXPECT_GT(found, 0);
  EXPECT_LT(found, 400);  // ended at the first progress call, some 4096 characters in
}

TEST(TypeWanted, TakesWholeTypeNamesOnly) {
  const struct {
    const char* type;
    const char* filetypes;
    bool wanted;
  } cases[] = {
      {"gif", "gifjpgjpegxbmpngbmp", true},
      {"jpeg", "gifjpgjpegxbmpngbmp", true},
      {"jp", "gifjpgjpegxbmpngbmp", false},
      {"pgj", "gifjpgjpegxbmpngbmp", false},
      {"gifjpg", "gifjpgjpegxbmpngbmp", false},
      {"png", "xbmpng", true},
      {"jpg", "jpeg", false},
      {"jpeg", "jpeg", true},
      {"bmp", "", false},
      {"", "gif", false},
      {"webp", "gifjpgjpegxbmpngbmpwebpavif", true},
      {"avif", "gifwebpavif", true},
      {"tif", "pngtif", true},
      {"tiff", "pngtif", true},  // the other extension of tif
      {"tiff", "gifjpgjpegxbmpngbmpwebpavif", false},
      {"ico", "pngsvgico", true},
      {"svg", "gifjpgjpegxbmpngbmpwebpavif", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TypeWanted(c.type, c.filetypes), c.wanted) << c.type << " in " << c.filetypes;
  }
}

}  // namespace
}  // namespace trawlix
