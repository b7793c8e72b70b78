/*
 * Runs the letter-folding and word-character tables over all 256 byte values, so that bytes from
 * 0x80 up, as in UTF-8 letters, are pinned as firmly as ASCII.
 */
#include "platform/byte_tables.h"

#include <gtest/gtest.h>

namespace trawlix {
namespace {

TEST(ByteTables, FoldsAsciiLettersOnlyAndCountsHighBytesAsWordCharacters) {
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<uint8_t>(c);
    const bool upper = c >= 'A' && c <= 'Z';
    EXPECT_EQ(FoldAscii(byte), upper ? c + 32 : c) << c;
    const bool word = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || upper || c >= 0x80;
    EXPECT_EQ(IsWordChar(byte), word) << c;
    EXPECT_EQ(kNonWordTable[byte], !word) << c;
  }
  // Built with true, the table keeps the case of a letter.
  EXPECT_EQ(MakeFoldTable(true)['A'], 'A');
}

}  // namespace
}  // namespace trawlix
