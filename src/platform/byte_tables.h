#pragma once

#include <array>
#include <cstdint>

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
