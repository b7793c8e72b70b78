#include "imaging/image_header.h"

#include <gtest/gtest.h>

#include <string>

#include "support/image_headers.h"

namespace trawlix {
namespace {

using namespace std::string_literals;
using Verdict = HeaderRead::Verdict;
namespace t = testing;

TEST(ImageHeader, ReadsTheSizeOfEachKindFromItsFirstBytesAlone) {
  const struct {
    const char* name;
    std::string head;
    PixelSize size;
    size_t needed;  // the fewest first bytes that tell the size
  } cases[] = {
      {"png", t::PngHead(1920, 1080), {1920, 1080}, 24},
      {"jpeg", t::JpegHead(800, 600), {800, 600}, 2 + 18 + 1 + 7 + 9},
      {"jpeg after 40 KB of EXIF", t::JpegHead(4000, 3000, 40000), {4000, 3000}, 40041},
      {"gif", t::GifHead(300, 200), {300, 200}, 10},
      {"bmp", t::BmpHead(1024, 768), {1024, 768}, 26},
      {"bmp, OS/2 header", t::BmpHead(64, 48, true), {64, 48}, 22},
      {"webp lossy", t::WebpLossyHead(640, 480), {640, 480}, 30},
      {"webp lossless", t::WebpLosslessHead(16383, 2), {16383, 2}, 25},
      {"webp extended", t::WebpExtendedHead(20000, 10000), {20000, 10000}, 30},
      // Up to the header of the box after the last size, not the boxes after those.
      {"avif", t::AvifHead(3840, 2160), {3840, 2160}, 151},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HeaderRead whole = ReadPixelSize(c.head + std::string(1000, '\0'));
    EXPECT_EQ(whole.verdict, Verdict::Known);
    EXPECT_EQ(whole.size, c.size);
    // Fewer bytes never give a wrong answer: they ask for more.
    size_t needed = 0;
    for (size_t length = 0; length <= c.head.size() && needed == 0; ++length) {
      const HeaderRead read = ReadPixelSize(c.head.substr(0, length));
      if (read.verdict == Verdict::Known) {
        EXPECT_EQ(read.size, c.size);
        needed = length;
      } else {
        ASSERT_EQ(read.verdict, Verdict::NeedMore) << length;
      }
    }
    EXPECT_EQ(needed, c.needed);
    // Byte by byte, as a slow server sends it.
    PixelSizeReader reader;
    for (const char byte : c.head) {
      if (reader.Feed(std::string_view(&byte, 1))) break;
    }
    EXPECT_EQ(reader.Size(), c.size);
  }
}

TEST(ImageHeader, KindsWithoutAReadableSizeAndDamagedHeadersAreUnknown) {
  const struct {
    const char* name;
    std::string head;
  } cases[] = {
      {"svg", "<?xml version=\"1.0\"?><svg width=\"10\" height=\"10\"></svg>"},
      {"tiff", std::string("II*\0\x08\0\0\0", 8) + std::string(40, '\0')},
      {"ico", std::string("\0\0\1\0\1\0\x20\x20", 8) + std::string(40, '\0')},
      {"xbm", "#define x_width 16\n#define x_height 16\n"s},
      {"html", "<!DOCTYPE html><html><body>not an image</body></html>"s},
      {"jpeg without a marker", "\xFF\xD8\xFF\xE0\x00\x10JFIF\0\1\1\0\0\1\0\1\0\0garbage!"s},
      {"jpeg whose scan comes first", std::string("\xFF\xD8\xFF\xDA\x00\x08", 6) + "12345678"},
      {"png without IHDR", t::PngHead(1, 1).replace(12, 4, "IEND")},
      {"riff of a sound", "RIFF\x10\0\0\0WAVEfmt "s + std::string(20, '\0')},
      {"webp of another chunk", "RIFF\x10\0\0\0WEBPALPH"s + std::string(20, '\0')},
      {"avif whose box lies", t::AvifHead(10, 10).replace(28, 4, "\0\0\0\x03"s)},
      {"avif without ispe",
       "\0\0\0\x14"
       "ftypavif\0\0\0\0mif1"s +
           "\0\0\0\x0C"
           "meta\0\0\0\0"s},
      {"gif of no size", "GIF89a\0\0\0\0\xF7\0\0"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadPixelSize(c.head).verdict, Verdict::Unknown) << c.name;
  }
}

TEST(ImageHeader, AFrameThatNeverComesIsGivenUpAfterTheCap) {
  PixelSizeReader reader;
  const std::string metadata = "\xFF\xD8";
  ASSERT_FALSE(reader.Feed(metadata));
  // Segment after segment of metadata: the reader keeps no more than its cap.
  const std::string segment = "\xFF\xE2\xFF\xFF" + std::string(0xFFFD, 'm');
  size_t fed = metadata.size();
  while (!reader.Feed(segment)) {
    fed += segment.size();
    ASSERT_LE(fed, PixelSizeReader::kMaxHeaderBytes);
  }
  EXPECT_FALSE(reader.Size().has_value());
}

TEST(PixelSizeText, TakesWidthByHeight) {
  const struct {
    const char* text;
    std::optional<PixelSize> size;
  } cases[] = {
      {"800x600", PixelSize{800, 600}},
      {" 1024 X 768 ", PixelSize{1024, 768}},
      {"640\xC3\x97"
       "480",
       PixelSize{640, 480}},
      {"0x600", PixelSize{0, 600}},
      {"800x0", PixelSize{800, 0}},
      {"", std::nullopt},
      {"800", std::nullopt},
      {"x600", std::nullopt},
      {"800x", std::nullopt},
      {"-1x5", std::nullopt},
      {"8e2x600", std::nullopt},
      {"1234567x1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePixelSize(c.text), c.size) << c.text;
}

TEST(PixelSizeText, LimitsHoldForBothSides) {
  const PixelLimits limits{{800, 600}, {4000, 0}};
  EXPECT_TRUE(limits.Active());
  EXPECT_TRUE(limits.Allows({800, 600}));
  EXPECT_TRUE(limits.Allows({4000, 90000}));
  EXPECT_FALSE(limits.Allows({799, 2000}));
  EXPECT_FALSE(limits.Allows({2000, 599}));
  EXPECT_FALSE(limits.Allows({4001, 1000}));
  EXPECT_FALSE(PixelLimits{}.Active());
}

}  // namespace
}  // namespace trawlix
