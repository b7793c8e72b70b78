#include "jobs/fast_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/byte_tables.h"
#include "platform/errors.h"

namespace trawlix {
namespace {

std::vector<size_t> AllMatches(TfastSearch& search, const std::string& text) {
  std::vector<size_t> found;
  for (size_t at = search.Find(text); at != 0; at = search.FindNext()) found.push_back(at);
  return found;
}

// What the searcher must find: every non-overlapping match, left to right.
std::vector<size_t> NaiveMatches(const std::string& text, const std::string& pattern,
                                 bool caseSensitive, bool wholeWord) {
  const auto fold = [&](char c) {
    return caseSensitive ? static_cast<uint8_t>(c) : FoldAscii(static_cast<uint8_t>(c));
  };
  std::vector<size_t> found;
  const size_t m = pattern.size();
  for (size_t start = 0; start + m <= text.size();) {
    bool equal = true;
    for (size_t i = 0; i < m && equal; ++i) equal = fold(text[start + i]) == fold(pattern[i]);
    const bool whole = start == 0 || !IsWordChar(static_cast<uint8_t>(text[start - 1]));
    const bool wholeEnd =
        start + m == text.size() || !IsWordChar(static_cast<uint8_t>(text[start + m]));
    if (equal && (!wholeWord || (whole && wholeEnd))) {
      found.push_back(start + 1);
      start += m;
    } else {
      ++start;
    }
  }
  return found;
}

TEST(TfastSearch, FoldsCaseByDefaultAndMatchesExactlyWhenCaseSensitive) {
  TfastSearch search;
  search.SetPattern("Software");
  EXPECT_EQ(search.Find("free SOFTWARE here"), 6u);
  EXPECT_EQ(search.Find("software"), 1u);
  search.SetCaseSensitive(true);
  search.SetPattern("Software");
  EXPECT_EQ(search.Find("free SOFTWARE and software"), 0u);
  EXPECT_EQ(search.Find("free SOFTWARE and Software"), 19u);
}

TEST(TfastSearch, HighBytesCompareAsTheyAre) {
  TfastSearch search;
  search.SetPattern("caf\xc3\xa9");
  EXPECT_EQ(search.Find("CAF\xc3\xa9!"), 1u);
  EXPECT_EQ(search.Find("CAF\xc3\x89"), 0u);  // no folding beyond ASCII
}

TEST(TfastSearch, WholeWordMatchesStandAlone) {
  const struct {
    const char* text;
    size_t expected;
  } cases[] = {
      {"software", 0},       {"soft-ware", 1}, {"soft_ware", 1},    {"a soft", 3},
      {"softsoft soft", 10}, {"xsoft", 0},     {"soft\xc3\xa9", 0}, {"(soft)", 2},
  };
  TfastSearch search;
  search.WholeWord = true;
  search.SetPattern("soft");
  for (const auto& c : cases) EXPECT_EQ(search.Find(c.text), c.expected) << c.text;
}

TEST(TfastSearch, FindNextNeverOverlapsAndCountsMatches) {
  TfastSearch search;
  search.SetPattern("aa");
  EXPECT_EQ(AllMatches(search, "aaaaa"), (std::vector<size_t>{1, 3}));
  EXPECT_EQ(search.MatchCount(), 2);
  EXPECT_EQ(search.FindNext(), 0u);
  search.SetPattern("aa");
  EXPECT_EQ(search.MatchCount(), 0);
}

TEST(TfastSearch, ShortTextsAndEmptyPatterns) {
  TfastSearch search;
  EXPECT_THROW(search.SetPattern(""), TrawlixError);
  try {
    search.SetPattern("");
  } catch (const TrawlixError& error) {
    EXPECT_STREQ(error.what(), "Pattern is empty");
  }
  EXPECT_EQ(search.Find("anything"), 0u);  // no pattern yet
  search.SetPattern("longer");
  EXPECT_EQ(search.Find("long"), 0u);
  EXPECT_EQ(search.Find(""), 0u);
  EXPECT_EQ(search.FindNext(), 0u);
  EXPECT_EQ(search.Find("longer"), 1u);
}

TEST(TfastSearch, ChangingTheCaseSettingRebuildsTheTablesForTheSamePattern) {
  TfastSearch search;
  search.SetPattern("Ab");
  search.SetCaseSensitive(true);
  search.SetPattern("Ab");  // same pattern, other folding
  EXPECT_EQ(search.Find("xAAb"), 3u);
  EXPECT_EQ(search.Find("xab"), 0u);
}

// Every match a straightforward scan finds, over random texts with a small alphabet so
// that near-matches and repeats are frequent.
TEST(TfastSearch, AgreesWithANaiveScan) {
  std::mt19937 random(12345);
  const std::string alphabet = "aAbB -_\xc3";
  const auto randomText = [&](size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
    return text;
  };
  TfastSearch search;
  for (int round = 0; round < 3000; ++round) {
    const std::string pattern = randomText(1 + random() % 5);
    const std::string text = randomText(random() % 200);
    const bool caseSensitive = random() % 2;
    const bool wholeWord = random() % 2;
    search.SetCaseSensitive(caseSensitive);
    search.WholeWord = wholeWord;
    search.SetPattern(pattern);
    ASSERT_EQ(AllMatches(search, text), NaiveMatches(text, pattern, caseSensitive, wholeWord))
        << "pattern '" << pattern << "' text '" << text << "' cs " << caseSensitive << " ww "
        << wholeWord;
  }
}

}  // namespace
}  // namespace trawlix
