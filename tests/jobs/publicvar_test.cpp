#include "jobs/publicvar.h"

#include <gtest/gtest.h>

namespace trawlix {
namespace {

TEST(SplitKeywords, CutsAtEachSemicolonButTheLast) {
  const struct {
    const char* text;
    KeywordList pieces;
  } cases[] = {
      {"ads;doubleclick", {"ads", "doubleclick"}},
      {"a;;b", {"a", "", "b"}},
      {";a", {"", "a"}},
      {"a;", {"a;"}},
      {";", {";"}},
      {";;", {"", ";"}},
      {" a ; b ", {" a ", " b "}},
      {"single", {"single"}},
      {"x", {"x"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitKeywords(c.text), c.pieces) << "text: " << c.text;
}

TEST(TPublicVar, StartsEmptyWithEveryDownloadSlotFree) {
  const TPublicVar shared;
  for (const auto& slot : shared.downslots) EXPECT_EQ(slot.load(std::memory_order_acquire), 0);
  EXPECT_FALSE(shared.jobaccepted);
  EXPECT_EQ(shared.urlfound, 0);
  EXPECT_EQ(shared.pageincludesearch, nullptr);
  EXPECT_EQ(shared.jobinfo.jobpath, "");
}

}  // namespace
}  // namespace trawlix
