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

// Each line as the tools that write cookies.txt files write it, and as libcurl is given it;
// a line that cannot be read says what is wrong with it.
TEST(CookiesFile, EachLineAsItsWriterMeantIt) {
  // A line of seven fields with an empty fifth is a cookie without an expiry, read as 0, while
  // "doubled tabs" splits into nine with two empty ones, which are dropped. Both rows are needed:
  // dropping empty fields throughout would leave the first one short.
  const struct {
    const char* writer;
    const char* line;
    const char* read;  // empty: refused
    const char* why = "";
  } cases[] = {
      {"a browser export", ".a.test\tTRUE\t/\tFALSE\t1999999999\tsid\tabc",
       ".a.test\tTRUE\t/\tFALSE\t1999999999\tsid\tabc"},
      {"curl, HttpOnly", "#HttpOnly_a.test\tFALSE\t/\tTRUE\t0\tsid\tabc",
       "#HttpOnly_a.test\tFALSE\t/\tTRUE\t0\tsid\tabc"},
      {"a session cookie with an empty expiry", "a.test\tFALSE\t/\tFALSE\t\tsid\tabc",
       "a.test\tFALSE\t/\tFALSE\t0\tsid\tabc"},
      {"an expiry with a fraction", "a.test\tFALSE\t/\tFALSE\t1999999999.625\tsid\tabc",
       "a.test\tFALSE\t/\tFALSE\t1999999999\tsid\tabc"},
      {"a past expiry", "a.test\tFALSE\t/\tFALSE\t-1\tsid\tabc",
       "a.test\tFALSE\t/\tFALSE\t-1\tsid\tabc"},
      {"doubled tabs", "a.test\t\tFALSE\t/\tFALSE\t0\t\tsid\tabc",
       "a.test\tFALSE\t/\tFALSE\t0\tsid\tabc"},
      {"no value", "a.test\tFALSE\t/\tFALSE\t0\tsid\t", "a.test\tFALSE\t/\tFALSE\t0\tsid\t"},
      {"no value, no tab after the name", "a.test\tFALSE\t/\tFALSE\t0\tsid",
       "a.test\tFALSE\t/\tFALSE\t0\tsid\t"},
      {"flags in lower case", "a.test\ttrue\t/\tfalse\t0\tsid\tabc",
       "a.test\tTRUE\t/\tFALSE\t0\tsid\tabc"},
      {"blanks for tabs", "a.test FALSE / FALSE 0 sid sekrit", "",
       "its fields are separated by blanks, not tabs"},
      {"eight fields", "a\tTRUE\t/\tFALSE\t0\tsid\tsekrit\textra", "", "it has 8 fields, not 7"},
      {"four fields", "a\tTRUE\t/\tsekrit", "", "it has 4 fields, not 7"},
      {"a flag that is no flag", "a.test\tyes\t/\tFALSE\t0\tsid\tsekrit", "",
       "its second field (the domain flag) is not TRUE or FALSE"},
      {"a secure flag that is no flag", "a.test\tTRUE\t/\t1\t0\tsid\tsekrit", "",
       "its fourth field (the secure flag) is not TRUE or FALSE"},
      {"an expiry that is no number", "a.test\tTRUE\t/\tFALSE\tsoon\tsid\tsekrit", "",
       "its fifth field (the expiry) is no number of seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    const auto read = CookieLineOf(c.line);
    // An empty `read` marks a row to be refused; no accepted row gives an empty line, so the two
    // cannot be mixed up.
    if (c.read[0] != '\0') {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read.value(), c.read);
    } else {
      ASSERT_FALSE(read);
      // The whole message is compared, so a reason that quoted the value "sekrit" would fail.
      EXPECT_EQ(read.error(), c.why);
    }
  }
}

// A file: its notes, byte order mark and CR LF skipped, a line that cannot be read skipped
// with its file and number; a file with no line to use refused, never showing a value.
TEST(CookiesFile, SkipsWhatCannotBeReadAndRefusesAFileWithNothingElse) {
  TempDir dir;
  const std::string path = dir.File("cookies.txt");
  // The escape for the mark ends at '#', which is no hexadecimal digit. The lines are the note, an
  // empty one, a good cookie, one with blanks and a good cookie with an empty expiry.
  testing::WriteFile(path,
                     "\xEF\xBB\xBF# Netscape HTTP Cookie File\r\n\r\n"
                     ".a.test\tTRUE\t/\tFALSE\t0\tsid\tabc\r\n"
                     "a.test FALSE / FALSE 0 sid sekrit\r\n"
                     "a.test\tTRUE\t/\tFALSE\t\tsession\tdef\r\n");
  const auto read = ReadCookiesFile(path);
  ASSERT_TRUE(read) << read.error();
  // Lines come back without their CR and in the same form as single lines do, so the empty expiry
  // of the session cookie has become 0.
  EXPECT_EQ(read.value().lines,
            (std::vector<std::string>{".a.test\tTRUE\t/\tFALSE\t0\tsid\tabc",
                                      "a.test\tTRUE\t/\tFALSE\t0\tsession\tdef"}));
  // Notes and empty lines count towards the number, which is the one an editor shows: the line
  // with blanks is the fourth.
  EXPECT_EQ(read.value().skipped,
            std::vector<std::string>{path + " line 4: not a cookies.txt line: its fields are "
                                            "separated by blanks, not tabs"});

  // Here the mark stands right before a cookie instead of a note, where a mark left in place would
  // become part of the domain.
  testing::WriteFile(path, "\xEF\xBB\xBF.a.test\tTRUE\t/\tFALSE\t0\tsid\tabc\n");
  const auto marked = ReadCookiesFile(path);
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_EQ(marked.value().lines, std::vector<std::string>{".a.test\tTRUE\t/\tFALSE\t0\tsid\tabc"});

  testing::WriteFile(path, "# x\na.test\tTRUE\t/\tFALSE\tsoon\tsid\tsekrit\nplain words\n");
  const auto refused = ReadCookiesFile(path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            path +
                " line 2: not a cookies.txt line: its fifth field (the expiry) is no number of "
                "seconds");
  // Notes and blanks alone are no failure: the file reads as an empty list, unlike one whose lines
  // were all unreadable.
  testing::WriteFile(path, "# nothing\n  \n");
  const auto empty = ReadCookiesFile(path);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty.value().lines.empty());
  const auto missing = ReadCookiesFile(dir.File("none.txt"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(
      missing.error().starts_with("The cookies file cannot be read: " + dir.File("none.txt")));
}

TEST(CookiesFile, IsWrittenForItsOwnerAloneAndNeverThroughALink) {
  TempDir dir;
  CookieJar jar;
  jar.Add({".example.test\tTRUE\t/\tFALSE\t0\tsid\tabc"});
  const std::string path = dir.File("jar.txt");
  ASSERT_TRUE(WriteCookiesFile(path, jar.Lines()));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The mask leaves the permission bits; 0600 is reading and writing for the owner and nothing for
  // group or others.
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  const auto again = ReadCookiesFile(path);
  ASSERT_TRUE(again) << again.error();
  ASSERT_EQ(again.value().lines.size(), 1U);
  // Only the name and value are checked, which leaves the jar free in how it writes the fields
  // before them.
  EXPECT_NE(again.value().lines[0].find("\tsid\tabc"), std::string::npos);

  // A link there is refused, and what it points to is left as it was.
  testing::WriteFile(dir.File("target.txt"), "theirs");
  ASSERT_EQ(::symlink(dir.File("target.txt").c_str(), dir.File("link.txt").c_str()), 0);
  const auto refused = WriteCookiesFile(dir.File("link.txt"), jar.Lines());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The cookies are not saved through a symbolic link: " + dir.File("link.txt"));
  EXPECT_EQ(testing::ReadFile(dir.File("target.txt")), "theirs");
  // A missing folder is not made: the write fails, even with no cookies to save.
  EXPECT_FALSE(WriteCookiesFile(dir.File("no/such/folder/jar.txt"), {}));
}

}  // namespace
}  // namespace trawlix
