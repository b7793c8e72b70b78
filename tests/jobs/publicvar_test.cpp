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

}  // namespace
}  // namespace trawlix
