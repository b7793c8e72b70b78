// cookies.txt read and written, and one job's cookie engine.
#include "transport/cookie_jar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace trawlix {
namespace {

using testing::TempDir;

// Each case is written to the same file and read back, giving either the kept lines or an error.
// The first case shows what is kept: carriage returns go, comments and blank lines are dropped,
// yet a line starting with #HttpOnly_ is a cookie, and an empty value is allowed.
TEST(CookiesFile, ReadsTheLinesBrowsersExportAndSaysWhichLineIsNot) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
    const char* error;  // after the path; empty: it reads
  } cases[] = {
      {"an export",
       "# Netscape HTTP Cookie File\r\n\r\n.example.test\tTRUE\t/\tFALSE\t0\tsid\tabc\r\n"
       "#HttpOnly_shop.test\tFALSE\t/cart\tTRUE\t1999999999\tcart\t\r\n",
       {".example.test\tTRUE\t/\tFALSE\t0\tsid\tabc",
        "#HttpOnly_shop.test\tFALSE\t/cart\tTRUE\t1999999999\tcart\t"},
       ""},
      {"notes alone", "# nothing\n  \n", {}, ""},
      {"spaces for tabs",
       "# x\n.example.test TRUE / FALSE 0 sid sekrit\n",
       {},
       " line 2: not a cookies.txt line"},
      {"a flag that is no flag",
       ".example.test\tyes\t/\tFALSE\t0\tsid\tsekrit\n",
       {},
       " line 1: not a cookies.txt line"},
      {"an expiry that is no number",
       ".example.test\tTRUE\t/\tFALSE\tsoon\tsid\tsekrit\n",
       {},
       " line 1: not a cookies.txt line"},
      {"eight fields",
       "a\tTRUE\t/\tFALSE\t0\tsid\tsekrit\textra\n",
       {},
       " line 1: not a cookies.txt line"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("cookies.txt");
    testing::WriteFile(path, c.text);
    const auto read = ReadCookiesFile(path);
    // An empty error text marks the cases that must read.
    if (c.error[0] == '\0') {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read.value(), c.lines);
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().starts_with(path + c.error)) << read.error();
      // Every rejected line carries the value sekrit; the message may name the line but must not
      // leak the cookie.
      EXPECT_EQ(read.error().find("sekrit"), std::string::npos);
    }
  }
  const auto missing = ReadCookiesFile(dir.File("none.txt"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(
      missing.error().starts_with("The cookies file cannot be read: " + dir.File("none.txt")));
}

// Covers the write side: permissions, a round trip through the reader, and two destinations that
// must fail.
TEST(CookiesFile, IsWrittenForItsOwnerAloneAndNeverThroughALink) {
  TempDir dir;
  CookieJar jar;
  jar.Add({".example.test\tTRUE\t/\tFALSE\t0\tsid\tabc"});
  const std::string path = dir.File("jar.txt");
  ASSERT_TRUE(WriteCookiesFile(path, jar.Lines()));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The mask leaves only the permission bits, which must be read and write for the owner and
  // nothing else.
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  const auto again = ReadCookiesFile(path);
  ASSERT_TRUE(again) << again.error();
  ASSERT_EQ(again.value().size(), 1U);
  // Only the name and value are compared, so the jar is free to write the other fields in its own
  // form.
  EXPECT_NE(again.value()[0].find("\tsid\tabc"), std::string::npos);

  // A link there is refused, and what it points to is left as it was.
  testing::WriteFile(dir.File("target.txt"), "theirs");
  ASSERT_EQ(::symlink(dir.File("target.txt").c_str(), dir.File("link.txt").c_str()), 0);
  const auto refused = WriteCookiesFile(dir.File("link.txt"), jar.Lines());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The cookies are not saved through a symbolic link: " + dir.File("link.txt"));
  EXPECT_EQ(testing::ReadFile(dir.File("target.txt")), "theirs");
  // A missing folder is an error even when there are no cookies to write; folders are not created
  // on the way.
  EXPECT_FALSE(WriteCookiesFile(dir.File("no/such/folder/jar.txt"), {}));
}

}  // namespace
}  // namespace trawlix
