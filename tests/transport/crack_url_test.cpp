/*
 * Checks how TCrackUrl splits a URL into public fields and what those fields hold after a failure.
 * One object is reused for a whole table of inputs, so a value left over from an earlier URL would
 * show up as a mismatch. LastCharPos is checked on its own at the end.
 */
#include "transport/crack_url.h"

#include <gtest/gtest.h>

#include <string>

namespace trawlix {
namespace {

struct CrackCase {
  const char* url;
  const char* scheme;
  const char* host;
  uint16_t port;
  const char* user;
  const char* password;
  const char* path;
  const char* extra;
  const char* pathDir;
};

// The last column follows the final path segment: with a dot it counts as a file and is cut off,
// so /a/b.html gives /a; without one it stays, so /a/b gives /a/b. A dot in an earlier segment, as
// in /a.b/c, does not matter, and an empty path gives /.
TEST(TCrackUrl, SplitsAbsoluteUrls) {
  const CrackCase cases[] = {
      {"http://www.a.com", "http", "www.a.com", 80, "", "", "", "", "/"},
      {"http://www.a.com/", "http", "www.a.com", 80, "", "", "/", "", "/"},
      {"http://h/a/b.html", "http", "h", 80, "", "", "/a/b.html", "", "/a"},
      {"http://h/a/b", "http", "h", 80, "", "", "/a/b", "", "/a/b"},
      {"http://h/a/b/", "http", "h", 80, "", "", "/a/b/", "", "/a/b"},
      {"http://h/x.gif", "http", "h", 80, "", "", "/x.gif", "", "/"},
      {"http://h/dir", "http", "h", 80, "", "", "/dir", "", "/dir"},
      {"http://h/a/b?x=1.2#top", "http", "h", 80, "", "", "/a/b", "?x=1.2#top", "/a/b"},
      {"http://h#frag", "http", "h", 80, "", "", "", "#frag", "/"},
      {"http://h:8080/p", "http", "h", 8080, "", "", "/p", "", "/p"},
      {"http://h:/p", "http", "h", 80, "", "", "/p", "", "/p"},
      {"http://bob:s3cret@h/p", "http", "h", 80, "bob", "s3cret", "/p", "", "/p"},
      {"http://bob@h:81", "http", "h", 81, "bob", "", "", "", "/"},
      {"http://a%40b:p%3Aw@h/", "http", "h", 80, "a@b", "p:w", "/", "", "/"},
      {"http://h/my%20pic.jpg?q=%41", "http", "h", 80, "", "", "/my pic.jpg", "?q=A", "/"},
      {"http://h/100%/x", "http", "h", 80, "", "", "/100%/x", "", "/100%/x"},
      {"HTTPS://H.example/", "HTTPS", "H.example", 443, "", "", "/", "", "/"},
      {"ftp://h/f.txt", "ftp", "h", 21, "", "", "/f.txt", "", "/"},
      {"http://[::1]:8080/x", "http", "[::1]", 8080, "", "", "/x", "", "/x"},
      {"http://h/a.b/c", "http", "h", 80, "", "", "/a.b/c", "", "/a.b/c"},
  };
  TCrackUrl crack;
  for (const CrackCase& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_TRUE(crack.Crack(c.url));
    EXPECT_TRUE(crack.Valid);
    // Url returns the text as it was passed in, with its escapes, while the components are
    // decoded.
    EXPECT_EQ(crack.Url(), c.url);
    EXPECT_EQ(crack.Scheme, c.scheme);
    EXPECT_EQ(crack.HostName, c.host);
    EXPECT_EQ(crack.HostNameLength, std::string(c.host).size());
    EXPECT_EQ(crack.Port, c.port);
    EXPECT_EQ(crack.UserName, c.user);
    EXPECT_EQ(crack.Password, c.password);
    EXPECT_EQ(crack.UrlPath, c.path);
    // The length is that of the decoded path: /my%20pic.jpg has 13 characters, but 11 are
    // expected.
    EXPECT_EQ(crack.UrlPathLength, std::string(c.path).size());
    EXPECT_EQ(crack.ExtraInfo, c.extra);
    EXPECT_EQ(crack.PathDir, c.pathDir);
  }
}

TEST(TCrackUrl, RejectsWhatIsNotAnAbsoluteUrlAndClearsTheComponents) {
  // 9 + 8200 = 8209 characters, past the limit of 8192.
  const std::string tooLong = "http://h/" + std::string(8200, 'a');
  const std::string cases[] = {
      "",
      "www.a.com/x.html",
      "/x.html",
      "x.html",
      "localhost:8080/x",
      "http:/h",
      "http:h",
      "http://",
      "http:///path",
      "http://h:0/",
      "http://h:65536/",
      "http://h:8o/",
      "http://user@/x",
      "1http://h/",
      "javascript:void(0)",
      "mailto:someone@h",
      tooLong,
      "http://[::1/x",
      "http://[::1]z/",
  };
  TCrackUrl crack;
  for (const std::string& url : cases) {
    // Cut to 40 characters so that the overlong URL does not flood a failure message.
    SCOPED_TRACE(url.substr(0, 40));
    // Fills every component first, so the empty values expected below prove that the failed call
    // cleared them.
    crack.Crack("http://user:pw@previous.host:81/a/b.html?q#f");
    EXPECT_FALSE(crack.Crack(url));
    EXPECT_FALSE(crack.Valid);
    // The rejected text is still kept, unlike the components.
    EXPECT_EQ(crack.Url(), url);
    EXPECT_EQ(crack.Scheme, "");
    EXPECT_EQ(crack.HostName, "");
    EXPECT_EQ(crack.HostNameLength, 0u);
    EXPECT_EQ(crack.UserName, "");
    EXPECT_EQ(crack.Password, "");
    EXPECT_EQ(crack.UrlPath, "");
    EXPECT_EQ(crack.ExtraInfo, "");
    // The directory falls back to the root, not to an empty string.
    EXPECT_EQ(crack.PathDir, "/");
  }
}

TEST(TCrackUrl, AcceptsAUrlAtTheLengthLimit) {
  const std::string url = "http://h/" + std::string(8192 - 9, 'a');
  TCrackUrl crack;
  EXPECT_TRUE(crack.Crack(url));
  EXPECT_FALSE(crack.Crack(url + "a"));
}

TEST(TCrackUrl, StartsInvalidAndEmpty) {
  const TCrackUrl crack;
  EXPECT_FALSE(crack.Valid);
  EXPECT_EQ(crack.Url(), "");
  EXPECT_EQ(crack.HostName, "");
  EXPECT_EQ(crack.PathDir, "/");
}

// Positions count from 1 because 0 means not found: in x.tar.gz the last dot is the sixth
// character.
TEST(LastCharPos, FindsTheLastOccurrenceOneBased) {
  EXPECT_EQ(LastCharPos('/', ""), 0);
  EXPECT_EQ(LastCharPos('/', "/"), 1);
  EXPECT_EQ(LastCharPos('/', "abc"), 0);
  EXPECT_EQ(LastCharPos('/', "/a/b"), 3);
  EXPECT_EQ(LastCharPos('.', "x.tar.gz"), 6);
}

}  // namespace
}  // namespace trawlix
