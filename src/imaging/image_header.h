#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trawlix {

// An image's width and height in pixels.
struct PixelSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// What the first bytes of an image tell of its size.
struct HeaderRead {
  enum class Verdict {
    NeedMore,  // the header goes on past the bytes given
    Unknown,   // no kind whose size can be read, or a damaged header
    Known,
  };
  Verdict verdict = Verdict::NeedMore;
  PixelSize size{};
};

// Reads the pixel size from the start of an image file of any format whose header tells it
// (the format table says which): JPEG (its first SOF), PNG (IHDR), GIF, BMP, WebP (VP8,
// VP8L, VP8X), AVIF (the largest ispe).
HeaderRead ReadPixelSize(std::string_view head);
// The size readers of the formats, each given a head that starts with its signature.
HeaderRead ReadJpegSize(std::string_view head);
HeaderRead ReadPngSize(std::string_view head);
HeaderRead ReadGifSize(std::string_view head);
HeaderRead ReadBmpSize(std::string_view head);
HeaderRead ReadWebpSize(std::string_view head);
HeaderRead ReadAvifSize(std::string_view head);

// "WxH" (also "W×H" with an X); 0 for a side leaves it open. Empty text and other text give
// nothing: the caller tells an empty text (off) from a wrong one.
std::optional<PixelSize> ParsePixelSize(std::string_view text);

// The pixel-size filter of a job: a side of 0 is not limited.
struct PixelLimits {
  PixelSize minimum{};
  PixelSize maximum{};
  bool Active() const {
    return minimum.width > 0 || minimum.height > 0 || maximum.width > 0 || maximum.height > 0;
  }
  bool Allows(PixelSize size) const {
    return size.width >= minimum.width && size.height >= minimum.height &&
           (maximum.width == 0 || size.width <= maximum.width) &&
           (maximum.height == 0 || size.height <= maximum.height);
  }
};

// Reads the size of an image as its bytes arrive, keeping no more of them than the header
// needs (a JPEG's SOF may follow long metadata: at most kMaxHeaderBytes are looked at).
class PixelSizeReader {
 public:
  static constexpr size_t kMaxHeaderBytes = size_t{256} * 1024;

  // Takes the next bytes; true once the verdict is Known or Unknown.
  bool Feed(std::string_view bytes);
  bool Decided() const { return read_.verdict != HeaderRead::Verdict::NeedMore; }
  std::optional<PixelSize> Size() const {
    if (read_.verdict != HeaderRead::Verdict::Known) return std::nullopt;
    return read_.size;
  }

 private:
  std::string head_;
  HeaderRead read_;
};

}  // namespace trawlix
