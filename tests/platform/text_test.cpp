/*
 * Checks the text helpers: ASCII folding and trimming, percent-encoding, UTF-8 output and file
 * names made from arbitrary text. The helpers work on bytes, so the tables include UTF-8 letters
 * and control bytes, which must be neither folded nor cut in half.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace trawlix {
namespace {

TEST(Text, FoldsTrimsAndComparesAsciiOnly) {
  EXPECT_EQ(FoldedAscii("AbC-\xC3\x89"), "abc-\xC3\x89");  // É stays as it is
  EXPECT_TRUE(EqualsFoldedAscii("Content-TYPE", "content-type"));
  EXPECT_FALSE(EqualsFoldedAscii("abc", "abcd"));
  const struct {
    const char* text;
    const char* needle;
    bool found;
  } contains[] = {{"http://ADS.example/x", "ads", true},
                  {"http://example/DoubleClick", "doubleclick", true},
                  {"http://example/", "ads", false},
                  {"short", "longer needle", false}};
  for (const auto& c : contains) {
    EXPECT_EQ(ContainsFoldedAscii(c.text, c.needle), c.found) << c.text << " / " << c.needle;
  }
  // TrimBlanks removes spaces, tabs and line ends at both sides; TrimControls also removes the
  // other control bytes below the space, such as \x01 and \v. \x7f stays with both.
  const struct {
    std::string text;
    std::string blanks;
    std::string controls;
  } trims[] = {{" \t a b \r\n", "a b", "a b"},
               {"\x01x\x7f", "\x01x\x7f", "x\x7f"},
               {"\v x \f", "\v x \f", "x"},
               {"   ", "", ""}};
  for (const auto& c : trims) {
    EXPECT_EQ(TrimBlanks(c.text), c.blanks) << c.text;
    EXPECT_EQ(TrimControls(c.text), c.controls) << c.text;
  }
}

// For a query only letters, digits and -._~ stay, so %41 becomes %2541. A request line is already
// put together: its / ? & = and % must stay, or the address would mean something else. The last
// row gives its length because a plain literal would end at the zero byte.
TEST(Text, PercentEncodesForAQueryOrARequestLine) {
  const struct {
    std::string text;
    std::string query;
    std::string requestLine;
  } cases[] = {
      {"red cars", "red%20cars", "red%20cars"},
      {"a-b._~", "a-b._~", "a-b._~"},
      {"/p?q=1&r=%41", "%2Fp%3Fq%3D1%26r%3D%2541", "/p?q=1&r=%41"},
      {"caf\xC3\xA9", "caf%C3%A9", "caf%C3%A9"},
      {"<{|}>\"\\^`", "%3C%7B%7C%7D%3E%22%5C%5E%60", "%3C%7B%7C%7D%3E%22%5C%5E%60"},
      {std::string("\x00\x7f", 2), "%00%7F", "%00%7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentEncode(c.text, UrlEscape::AllButUnreserved), c.query) << c.text;
    EXPECT_EQ(PercentEncode(c.text, UrlEscape::ForRequestLine), c.requestLine) << c.text;
  }
}

// The rows take one to four bytes. Zero, the surrogate 0xD800 and 0x110000, one past the last code
// point, are replaced by U+FFFD, which is EF BF BD in UTF-8.
TEST(Text, AppendsCodePointsAsUtf8) {
  const struct {
    uint32_t code;
    std::string utf8;
  } cases[] = {{'A', "A"},
               {0xE9, "\xC3\xA9"},
               {0x20AC, "\xE2\x82\xAC"},
               {0x1F600, "\xF0\x9F\x98\x80"},
               {0, "\xEF\xBF\xBD"},
               {0xD800, "\xEF\xBF\xBD"},
               {0x110000, "\xEF\xBF\xBD"}};
  for (const auto& c : cases) {
    std::string out;
    AppendUtf8(out, c.code);
    EXPECT_EQ(out, c.utf8) << c.code;
  }
}

TEST(Text, SafeFileNamesStayInsideTheirFolder) {
  // 300 letters and .jpeg make 305 bytes. The cut comes out of the stem, not the extension: 250 +
  // 5 = 255.
  const std::string longName = std::string(300, 'n') + ".jpeg";
  // The cut at 255 bytes falls inside the second two-byte letter.
  const std::string longUtf8 = std::string(252, 'u') + "\xC3\xA9\xC3\xA9" + std::string(20, 'u');
  // Separators and control bytes become underscores, and the names . and .. get one in front, so
  // they no longer mean a folder. In longUtf8 only the first é fits: 252 + 2 = 254, and the single
  // byte left over is not filled with half a letter.
  const struct {
    std::string name;
    std::string safe;
  } cases[] = {
      {"cat.jpg", "cat.jpg"},
      {"", "_"},
      {".", "_."},
      {"..", "_.."},
      {"a/b.gif", "a_b.gif"},
      {"a\\b.gif", "a_b.gif"},
      {"x\ny\x7f.png", "x_y_.png"},
      {longName, std::string(250, 'n') + ".jpeg"},
      {longUtf8, std::string(252, 'u') + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const std::string safe = SafeFileName(c.name);
    EXPECT_EQ(safe, c.safe) << c.name;
    EXPECT_LE(safe.size(), kMaxFileNameBytes);
  }
}

}  // namespace
}  // namespace trawlix
