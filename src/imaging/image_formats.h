#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "imaging/image_header.h"

namespace trawlix {

// The image types a job can want, in the order of the stored "downtype" text. JPEG has two
// rows: a job can want .jpg links and not .jpeg ones.
enum class ImageType : uint8_t { Gif, Jpg, Jpeg, Png, Xbm, Bmp, Webp, Avif, Svg, Tif, Ico };
inline constexpr size_t kImageTypeCount = 11;

// Bytes that stand at an offset of a file of the format.
struct MagicPart {
  size_t offset = 0;
  std::string_view bytes{};
};
// A format's signature: every part must be there. Unused parts are empty.
using Magic = std::array<MagicPart, 2>;

// One image format, described once: how links, files, contents and decoders know it.
struct ImageFormat {
  ImageType type;
  std::string_view name;   // as a link type, a file extension and on the command line
  std::string_view alias;  // another extension of the same format ("tiff"); may be empty
  // Place of the name in the job's joined "filetypes" text (gif jpg jpeg xbm png bmp ...).
  int joinedAt;
  // Signatures of its content, any one of which tells it; none for a row that shares
  // another's content (jpeg: the jpg row tells it).
  std::array<Magic, 2> magic;
  // Tells it by its content where no fixed signature can (SVG is text); may be null.
  bool (*looksLike)(std::string_view firstBytes);
  // Reads its pixel size from its first bytes; null when its header does not tell it.
  HeaderRead (*readSize)(std::string_view head);
  std::string_view qtFormat;  // the name Qt's image plug-ins know it by
};

// Every format, in the order of ImageType.
std::span<const ImageFormat> ImageFormats();
const ImageFormat& FormatOf(ImageType type);
// The format a link or file extension names (name or alias, any case); none otherwise.
const ImageFormat* FormatByExtension(std::string_view extension);
// The format the first bytes of a file show; none when they show none.
const ImageFormat* SniffImageFormat(std::string_view firstBytes);
// Whether two rows stand for the same format (jpg and jpeg).
inline bool SameFormat(const ImageFormat& a, const ImageFormat& b) {
  return a.qtFormat == b.qtFormat;
}

// A set of image types: the types a job wants.
class ImageTypeSet {
 public:
  bool Has(ImageType type) const { return bits_.test(static_cast<size_t>(type)); }
  // Whether content of this format is wanted: its own row, or another of the same format
  // (JPEG bytes are wanted when .jpg or .jpeg is).
  bool Wants(const ImageFormat& format) const;
  void Set(ImageType type, bool on = true) { bits_.set(static_cast<size_t>(type), on); }
  bool Empty() const { return bits_.none(); }
  // Whether a link type ("gif", "tiff") names a wanted type.
  bool HasExtension(std::string_view extension) const;
  // The wanted names joined without separator in the job's order ("gifjpgjpegxbmpngbmp").
  std::string JoinedText() const;
  // The set a joined text names; a name is taken whole, never a piece of another.
  static ImageTypeSet FromJoinedText(std::string_view joined);
  bool operator==(const ImageTypeSet&) const = default;

 private:
  std::bitset<kImageTypeCount> bits_;
};

}  // namespace trawlix
