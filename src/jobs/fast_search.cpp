#include "jobs/fast_search.h"

#include "platform/byte_tables.h"
#include "platform/errors.h"

namespace trawlix {

TfastSearch::TfastSearch() { BuildFoldTable(false); }

void TfastSearch::SetCaseSensitive(bool caseSensitive) {
  caseSensitive_ = caseSensitive;
  BuildFoldTable(caseSensitive);
}

void TfastSearch::BuildFoldTable(bool caseSensitive) {
  if (caseSensitive == foldTableCaseSensitive_) return;
  foldTableCaseSensitive_ = caseSensitive;
  foldTable_ = MakeFoldTable(caseSensitive);
  // Tables built with the old folding would jump over matches.
  tablesStale_ = true;
}

void TfastSearch::SetPattern(std::string_view pattern) {
  if (pattern.empty()) throw TrawlixError("Pattern is empty");
  if (tablesStale_ || pattern != pattern_) {
    pattern_.assign(pattern);
    const size_t m = pattern.size();
    patternLength_ = m;
    foldedPattern_.resize(m);
    for (size_t j = 0; j < m; ++j) {
      foldedPattern_[j] = static_cast<char>(foldTable_[static_cast<uint8_t>(pattern[j])]);
    }
    shift_.fill(m + 1);
    for (size_t j = 0; j < m; ++j) shift_[static_cast<uint8_t>(foldedPattern_[j])] = m - j;
    shift2_ = m;
    for (size_t k = 1; k < m; ++k) {
      if (foldedPattern_[m - 1 - k] == foldedPattern_[m - 1]) {
        shift2_ = k;
        break;
      }
    }
    tablesStale_ = false;
  }
  matchCount_ = 0;
}

size_t TfastSearch::Find(std::string_view text) {
  text_ = nullptr;
  textLength_ = text.size();
  if (patternLength_ == 0 || textLength_ < patternLength_) return 0;
  text_ = reinterpret_cast<const uint8_t*>(text.data());
  cursor_ = 0;
  return FindNext();
}

size_t TfastSearch::FindNext() {
  if (text_ == nullptr) return 0;
  return foldTableCaseSensitive_ ? Scan<false>() : Scan<true>();
}

// Positions e are 1-based as in the description of the search: T(e) is text_[e - 1].
template <bool kFolded>
size_t TfastSearch::Scan() {
  const auto fold = [this](uint8_t c) -> uint8_t {
    if constexpr (kFolded) return foldTable_[c];
    return c;
  };
  const size_t m = patternLength_;
  const size_t n = textLength_;
  const uint8_t* pattern = reinterpret_cast<const uint8_t*>(foldedPattern_.data());
  const uint8_t last = pattern[m - 1];
  size_t e = cursor_ + m;
  while (e <= n) {
    if (fold(text_[e - 1]) != last) {
      if (e == n) break;
      e += shift_[fold(text_[e])];
      continue;
    }
    const uint8_t* window = text_ + (e - m);
    size_t i = 0;
    while (i < m && pattern[i] == fold(window[i])) ++i;
    if (i == m) {
      cursor_ = e;
      if (!WholeWord || IsWholeWord()) {
        ++matchCount_;
        return e - m + 1;
      }
    }
    if (e + shift2_ > n) break;
    e = e + shift2_ - 1 + shift_[fold(text_[e + shift2_ - 1])];
  }
  cursor_ = n;
  return 0;
}

bool TfastSearch::IsWholeWord() const {
  const size_t e = cursor_;
  const size_t m = patternLength_;
  const bool startsText = e == m;
  const bool endsText = e == textLength_;
  return (startsText || kNonWordTable[text_[e - m - 1]]) && (endsText || kNonWordTable[text_[e]]);
}

}  // namespace trawlix
