/*
 * Compares SHA-256 digests with known ones, feeding each text once as a whole and once in pieces,
 * since the split must not change the result.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace trawlix {
namespace {

TEST(Sha256, DigestsMatchTheStandardsVectorsWhateverThePieces) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    Sha256 whole;
    whole.Add(c.text);
    EXPECT_EQ(whole.HexDigest(), c.digest) << c.text.substr(0, 20);
    Sha256 pieces;
    // 4097 is 64 * 64 + 1, so each full piece shifts the next start by one byte within the 64-byte
    // block. The million letters take 245 pieces; the empty text takes none and still has a
    // digest.
    for (size_t at = 0; at < c.text.size(); at += 4097) pieces.Add(c.text.substr(at, 4097));
    EXPECT_EQ(pieces.HexDigest(), c.digest) << c.text.substr(0, 20);
    // Once read out, it starts over.
    pieces.Add("abc");
    EXPECT_EQ(pieces.HexDigest(), cases[1].digest);
  }
}

}  // namespace
}  // namespace trawlix
