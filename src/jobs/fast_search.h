#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trawlix {

// Single-pattern substring searcher of the Boyer-Moore family (Sunday's quick
// search): the window's last character is compared first, a mismatch jumps by the
// table entry of the character just after the window. Letter case is folded through
// the searcher's own table; whole-word matching is a check on each match found.
//
// The text is not copied: it must stay unchanged until the last FindNext on it.
class TfastSearch {
 public:
  TfastSearch();
  TfastSearch(const TfastSearch&) = delete;
  TfastSearch& operator=(const TfastSearch&) = delete;
  virtual ~TfastSearch() = default;

  void SetCaseSensitive(bool caseSensitive);
  // Throws TrawlixError "Pattern is empty" for an empty pattern.
  void SetPattern(std::string_view pattern);
  // 1-based position of the first match; 0 when there is none.
  size_t Find(std::string_view text);
  // The next match after the end of the previous one (matches never overlap); 0 when none.
  size_t FindNext();
  // Whether the match just found stands as a whole word.
  virtual bool IsWholeWord() const;

  bool CaseSensitive() const { return caseSensitive_; }
  const std::string& Pattern() const { return pattern_; }
  int32_t MatchCount() const { return matchCount_; }

  // Only matches that stand as whole words count; set by the owner.
  bool WholeWord = false;

 private:
  void BuildFoldTable(bool caseSensitive);
  template <bool kFolded>
  size_t Scan();

  std::array<uint8_t, 256> foldTable_{};
  bool foldTableCaseSensitive_ = true;
  bool tablesStale_ = true;  // the fold table changed since the shift tables were built
  bool caseSensitive_ = false;

  std::string pattern_;
  std::string foldedPattern_;
  size_t patternLength_ = 0;
  size_t shift2_ = 0;
  std::array<size_t, 256> shift_{};
  int32_t matchCount_ = 0;

  const uint8_t* text_ = nullptr;
  size_t textLength_ = 0;
  size_t cursor_ = 0;  // 1-based text position under the pattern's last character
};

}  // namespace trawlix
