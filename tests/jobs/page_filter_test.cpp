#include "jobs/page_filter.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace trawlix {
namespace {

class PageFilterTest : public ::testing::Test {
 protected:
  void Include(KeywordList keywords, bool caseSensitive = false, bool wholeWord = false) {
    job.bpageinclude = true;
    job.pageinclude = std::move(keywords);
    job.bpageinclude_cs = caseSensitive;
    job.bpageinclude_match = wholeWord;
  }
  void Exclude(KeywordList keywords, bool caseSensitive = false, bool wholeWord = false) {
    job.bpageexclude = true;
    job.pageexclude = std::move(keywords);
    job.bpageexclude_cs = caseSensitive;
    job.bpageexclude_match = wholeWord;
  }
  // A filter is made for a job and lives with it, as the crawler's does.
  bool Passes(std::string_view body) { return PageFilter(job).Passes(body); }
  Tjobinfo job;
};

TEST_F(PageFilterTest, NoFilterPassesEveryPage) { EXPECT_TRUE(Passes("")); }

TEST_F(PageFilterTest, IncludeNeedsEveryKeyword) {
  Include({"cat", "dog"});
  EXPECT_TRUE(Passes("a DOG and a Cat"));
  EXPECT_FALSE(Passes("a dog only"));
  Include({});
  EXPECT_TRUE(Passes("anything"));
}

TEST_F(PageFilterTest, ExcludeRefusesAnyKeyword) {
  Exclude({"ads", "spam"});
  EXPECT_TRUE(Passes("clean page"));
  EXPECT_FALSE(Passes("some SPAM"));
  Exclude({});
  EXPECT_TRUE(Passes("spam"));
}

TEST_F(PageFilterTest, EachFilterComparesWithItsOwnCaseAndWordSettings) {
  Include({"Cat"}, /*caseSensitive=*/true);
  Exclude({"dog"}, /*caseSensitive=*/false, /*wholeWord=*/true);
  EXPECT_TRUE(Passes("Cat and hotdogs"));
  EXPECT_FALSE(Passes("cat"));          // include is case-sensitive
  EXPECT_FALSE(Passes("Cat and DOG"));  // exclude folds case
}

TEST_F(PageFilterTest, StopsAtTheFirstKeywordThatDecidesAndSkipsEmptyOnes) {
  Include({"missing", ""});
  EXPECT_FALSE(Passes("page"));
  // An empty keyword is no keyword: it neither fails the page nor the analysis.
  Include({"page", ""});
  EXPECT_TRUE(Passes("page"));
  Include({"page"});
  Exclude({"", "page"});
  EXPECT_FALSE(Passes("page"));
  Exclude({""});
  EXPECT_TRUE(Passes("page"));
}

TEST_F(PageFilterTest, OneFilterJudgesManyPages) {
  Include({"cat"});
  PageFilter filter(job);
  EXPECT_TRUE(filter.Passes("cat"));
  EXPECT_FALSE(filter.Passes("dog"));
  EXPECT_TRUE(filter.Passes("a cat again"));
}

}  // namespace
}  // namespace trawlix
