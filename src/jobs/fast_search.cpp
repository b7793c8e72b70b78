/*
 * Finds one pattern in a text, with letter case folded or kept. SetCaseSensitive chooses the fold
 * table, SetPattern folds the pattern through it and derives the jump tables, and Find points the
 * searcher at a text that FindNext goes on with. The scan and the whole-word check share the
 * cursor. SetPattern has to run again after a change of case, because the scan takes the new
 * folding at once while the pattern keeps its old one until then.
 */
#include "jobs/fast_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/byte_tables.h"
#include "platform/errors.h"

namespace trawlix {

// The state flag starts as true, so false differs from it and the table is really built; equal
// values would return early and leave it zeroed.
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
    // A character absent from the pattern lets the window pass it entirely. The rightmost
    // occurrence wins: for "abcab" a is 2, b 1, c 3 and others 6.
    shift_.fill(m + 1);
    for (size_t j = 0; j < m; ++j) shift_[static_cast<uint8_t>(foldedPattern_[j])] = m - j;
    shift2_ = m;
    // Distance from the last character back to its nearest equal, or m without one; "abcab" gives
    // 3.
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
  // Leaving text_ null makes a later FindNext return 0 too.
  if (patternLength_ == 0 || textLength_ < patternLength_) return 0;
  text_ = reinterpret_cast<const uint8_t*>(text.data());
  cursor_ = 0;
  return FindNext();
}

size_t TfastSearch::FindNext() {
  if (text_ == nullptr) return 0;
  return foldTableCaseSensitive_ ? Scan<false>() : Scan<true>();
}

#if defined(__SSE2__)
namespace {

// Sixteen text bytes, ASCII letters folded to lower case when kFolded.
template <bool kFolded>
__m128i FoldBlock(const uint8_t* bytes) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  if constexpr (!kFolded) return block;
  // Signed compares: bytes 0x80-0xFF are negative and never count as upper case.
  const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('A' - 1)),
                                      _mm_cmplt_epi8(block, _mm_set1_epi8('Z' + 1)));
  return _mm_add_epi8(block, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}

}  // namespace
#endif

// Positions e are 1-based as in the description of the search: T(e) is text_[e - 1].
template <bool kFolded>
size_t TfastSearch::Scan() {
  const auto fold = [&](uint8_t c) -> uint8_t {
    if constexpr (kFolded) {
      return foldTable_[c];
    } else {
      return c;
    }
  };
  const size_t m = patternLength_;
  const size_t n = textLength_;
  const uint8_t* pattern = reinterpret_cast<const uint8_t*>(foldedPattern_.data());
  const uint8_t last = pattern[m - 1];
  size_t e = cursor_ + m;
  // Full comparison of the window that ends at position end, first character first.
  const auto matchesAt = [&](size_t end) {
    const uint8_t* window = text_ + (end - m);
    size_t i = 0;
    while (i < m && pattern[i] == fold(window[i])) ++i;
    return i == m;
  };
#if defined(__SSE2__)
  // Sixteen windows at a time while the text lasts; the tail goes through the jump table.
  const __m128i firstWanted = _mm_set1_epi8(static_cast<char>(pattern[0]));
  const __m128i lastWanted = _mm_set1_epi8(static_cast<char>(last));
  // Bit i of the mask is the window ending at e + i, and the second load reads up to text_[e +
  // 14].
  for (; e + 15 <= n; e += 16) {
    const __m128i firsts = FoldBlock<kFolded>(text_ + (e - m));
    const __m128i lasts = FoldBlock<kFolded>(text_ + (e - 1));
    auto candidates = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(firsts, firstWanted), _mm_cmpeq_epi8(lasts, lastWanted))));
    for (; candidates != 0; candidates &= candidates - 1) {
      const size_t end = e + static_cast<size_t>(__builtin_ctz(candidates));
      if (!matchesAt(end)) continue;
      // Set before the whole-word check, which reads it.
      cursor_ = end;
      if (!WholeWord || IsWholeWord()) {
        ++matchCount_;
        return end - m + 1;
      }
    }
  }
#endif
  while (e <= n) {
    if (fold(text_[e - 1]) != last) {
      // No character follows the final window, so text_[e] must not be read.
      if (e == n) break;
      e += shift_[fold(text_[e])];
      continue;
    }
    if (matchesAt(e)) {
      cursor_ = e;
      if (!WholeWord || IsWholeWord()) {
        ++matchCount_;
        return e - m + 1;
      }
    }
    if (e + shift2_ > n) break;
    // Slides by shift2_, then on until the character found there lines up with its rightmost
    // equal; the last character itself has shift 1 and adds nothing.
    e = e + shift2_ - 1 + shift_[fold(text_[e + shift2_ - 1])];
  }
  // Makes a further FindNext start beyond the text and return 0.
  cursor_ = n;
  return 0;
}

bool TfastSearch::IsWholeWord() const {
  const size_t e = cursor_;
  const size_t m = patternLength_;
  const bool startsText = e == m;
  const bool endsText = e == textLength_;
  // The two edge tests come first, so neither index leaves the text.
  return (startsText || kNonWordTable[text_[e - m - 1]]) && (endsText || kNonWordTable[text_[e]]);
}

}  // namespace trawlix
