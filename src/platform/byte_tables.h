#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace trawlix {

// Pages are mostly UTF-8: ASCII letters fold, bytes 0x80-0xFF stay as they are.
constexpr std::array<uint8_t, 256> MakeFoldTable(bool caseSensitive) {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool upper = c >= 'A' && c <= 'Z';
    table[c] = static_cast<uint8_t>(!caseSensitive && upper ? c - 'A' + 'a' : c);
  }
  return table;
}

inline constexpr std::array<uint8_t, 256> kAsciiFoldTable = MakeFoldTable(false);

constexpr uint8_t FoldAscii(uint8_t c) { return kAsciiFoldTable[c]; }

// The text with its ASCII letters in lower case: a key for comparing without regard to case.
inline std::string FoldedAscii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(FoldAscii(static_cast<uint8_t>(c)));
  return folded;
}

inline bool EqualsFoldedAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(static_cast<uint8_t>(a[i])) != FoldAscii(static_cast<uint8_t>(b[i])))
      return false;
  }
  return true;
}

// Word characters: ASCII letters and digits, and every byte 0x80-0xFF so that a
// UTF-8 letter never splits a word.
constexpr bool IsWordChar(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

constexpr std::array<bool, 256> MakeNonWordTable() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = !IsWordChar(static_cast<uint8_t>(c));
  return table;
}

inline constexpr std::array<bool, 256> kNonWordTable = MakeNonWordTable();

}  // namespace trawlix
