/*
 * Splits a keyword text at semicolons in one pass.
 */
#include "jobs/publicvar.h"

namespace trawlix {

KeywordList SplitKeywords(std::string_view text) {
  KeywordList pieces;
  const size_t n = text.size();
  size_t consumed = 0;
  for (size_t i = 1; i <= n; ++i) {
    // Checked before text[i - 1], so the last character is never tested: "a;" ends here at i = 2.
    if (i == n) {
      pieces.emplace_back(text.substr(consumed));
      break;
    }
    if (text[i - 1] == ';') {
      pieces.emplace_back(text.substr(consumed, i - 1 - consumed));
      consumed = i;
    }
  }
  return pieces;
}

}  // namespace trawlix
