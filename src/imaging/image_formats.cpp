/*
 * Holds one table of image formats and answers from it what an extension, the first bytes or a
 * stored list of types stands for. Content is told by signature, and by a format's own test where
 * it has none. ReadPixelSize uses the same signatures to pick the header reader, and ImageTypeSet
 * turns its bits into names and back by each row's place in the joined text.
 */
#include "imaging/image_formats.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/text.h"

namespace trawlix {
namespace {

using namespace std::string_view_literals;

// Blanks and the bytes of a UTF-8 byte order mark are skipped in any mix; the test after them is
// case-sensitive.
bool LooksLikeSvg(std::string_view bytes) {
  // An XML declaration, a comment or the element itself comes first.
  const size_t begin = bytes.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (begin == std::string_view::npos) return false;
  const std::string_view text = bytes.substr(begin);
  return text.starts_with("<svg") || text.starts_with("<?xml") || text.starts_with("<!--");
}

// A signature of one part at offset 0; the empty second part is ignored by Matches and CouldMatch.
constexpr Magic One(std::string_view bytes) { return {{{0, bytes}, {}}}; }

// Rows must stand in the order of ImageType, since FormatOf uses the type as an index. The
// joinedAt values must all differ and stay below kImageTypeCount, as they index arrays too.
// Signatures with a zero byte need the sv suffix: a plain literal would end at the first zero.
const std::array<ImageFormat, kImageTypeCount> kFormats = {{
    {ImageType::Gif, "gif", "", 0, {One("GIF87a"), One("GIF89a")}, nullptr, &ReadGifSize, "gif"},
    {ImageType::Jpg, "jpg", "", 1, {One("\xFF\xD8\xFF"), {}}, nullptr, &ReadJpegSize, "jpeg"},
    {ImageType::Jpeg, "jpeg", "", 2, {}, nullptr, &ReadJpegSize, "jpeg"},
    {ImageType::Png, "png", "", 4, {One("\x89PNG\r\n\x1A\n"), {}}, nullptr, &ReadPngSize, "png"},
    {ImageType::Xbm, "xbm", "", 3, {One("#define"), {}}, nullptr, nullptr, "xbm"},
    {ImageType::Bmp, "bmp", "", 5, {One("BM"), {}}, nullptr, &ReadBmpSize, "bmp"},
    {ImageType::Webp,
     "webp",
     "",
     6,
     {{{{{0, "RIFF"}, {8, "WEBP"}}}, {}}},
     nullptr,
     &ReadWebpSize,
     "webp"},
    {ImageType::Avif,
     "avif",
     "",
     7,
     {{{{{4, "ftyp"}, {8, "avif"}}}, {{{4, "ftyp"}, {8, "avis"}}}}},
     nullptr,
     &ReadAvifSize,
     "avif"},
    {ImageType::Svg, "svg", "", 8, {}, &LooksLikeSvg, nullptr, "svg"},
    {ImageType::Tif, "tif", "tiff", 9, {One("II*\0"sv), One("MM\0*"sv)}, nullptr, nullptr, "tiff"},
    {ImageType::Ico, "ico", "", 10, {One("\0\0\1\0"sv), {}}, nullptr, nullptr, "ico"},
}};

bool Matches(const Magic& magic, std::string_view bytes) {
  // An empty first part marks an unused signature; without this test it would match all content.
  if (magic[0].bytes.empty()) return false;
  return std::all_of(magic.begin(), magic.end(), [&](const MagicPart& part) {
    return part.bytes.empty() || (bytes.size() >= part.offset + part.bytes.size() &&
                                  bytes.substr(part.offset, part.bytes.size()) == part.bytes);
  });
}

// Whether the bytes there are, few as they may be, still agree with the signature.
bool CouldMatch(const Magic& magic, std::string_view bytes) {
  if (magic[0].bytes.empty()) return false;
  return std::all_of(magic.begin(), magic.end(), [&](const MagicPart& part) {
    // A part that starts past the bytes at hand cannot disagree yet: "RI" may still become WebP,
    // whose second part stands at 8.
    if (bytes.size() <= part.offset) return true;
    const std::string_view there = bytes.substr(part.offset, part.bytes.size());
    return there == part.bytes.substr(0, there.size());
  });
}

}  // namespace

std::span<const ImageFormat> ImageFormats() { return kFormats; }

const ImageFormat& FormatOf(ImageType type) { return kFormats[static_cast<size_t>(type)]; }

const ImageFormat* FormatByExtension(std::string_view extension) {
  for (const ImageFormat& format : kFormats) {
    // The alias is compared only when there is one, so an empty extension does not match a row
    // without alias.
    if (EqualsFoldedAscii(extension, format.name) ||
        (!format.alias.empty() && EqualsFoldedAscii(extension, format.alias))) {
      return &format;
    }
  }
  return nullptr;
}

const ImageFormat* SniffImageFormat(std::string_view bytes) {
  // All signatures go before the looksLike tests, so a fixed signature wins over a guess from
  // text. JPEG bytes give the jpg row, as the jpeg row has no signature.
  for (const ImageFormat& format : kFormats) {
    for (const Magic& magic : format.magic) {
      if (Matches(magic, bytes)) return &format;
    }
  }
  for (const ImageFormat& format : kFormats) {
    if (format.looksLike != nullptr && format.looksLike(bytes)) return &format;
  }
  return nullptr;
}

HeaderRead ReadPixelSize(std::string_view head) {
  bool mayStillCome = false;
  for (const ImageFormat& format : kFormats) {
    if (format.readSize == nullptr) continue;
    for (const Magic& magic : format.magic) {
      // The first full match settles the reader, which may itself still ask for more bytes.
      if (Matches(magic, head)) return format.readSize(head);
      mayStillCome = mayStillCome || CouldMatch(magic, head);
    }
  }
  // Too few bytes to tell the kinds apart: wait while one of them could still follow.
  return mayStillCome ? HeaderRead{} : HeaderRead{HeaderRead::Verdict::Unknown, {}};
}

bool ImageTypeSet::Wants(const ImageFormat& format) const {
  for (const ImageFormat& row : kFormats) {
    // With only Jpeg set, JPEG bytes sniffed as the jpg row are still wanted, because both rows
    // share a qtFormat.
    if (Has(row.type) && SameFormat(row, format)) return true;
  }
  return false;
}

bool ImageTypeSet::HasExtension(std::string_view extension) const {
  const ImageFormat* format = FormatByExtension(extension);
  // Link types are lower case already; a type that is not folded is no match, as before.
  return format != nullptr && (extension == format->name || extension == format->alias) &&
         Has(format->type);
}

std::string ImageTypeSet::JoinedText() const {
  // Names are put at their joinedAt place first, as the text's order is not the table's: Png and
  // Xbm give "xbmpng". Places of unwanted types stay empty and add nothing.
  std::array<std::string_view, kImageTypeCount> byPlace{};
  for (const ImageFormat& format : kFormats) {
    if (Has(format.type)) byPlace[static_cast<size_t>(format.joinedAt)] = format.name;
  }
  std::string joined;
  for (const std::string_view name : byPlace) joined += name;
  return joined;
}

ImageTypeSet ImageTypeSet::FromJoinedText(std::string_view joined) {
  std::array<const ImageFormat*, kImageTypeCount> byPlace{};
  for (const ImageFormat& format : kFormats) {
    byPlace[static_cast<size_t>(format.joinedAt)] = &format;
  }
  ImageTypeSet set;
  size_t at = 0;
  // One pass in joined order, moving on in the text only after a match: "gifpng" takes gif at 0,
  // passes jpg, jpeg and xbm, then takes png at 3. A name out of that order is not found, and an
  // unknown piece stops all matches after it.
  for (const ImageFormat* format : byPlace) {
    if (joined.substr(at, format->name.size()) == format->name) {
      set.Set(format->type);
      at += format->name.size();
    }
  }
  return set;
}

}  // namespace trawlix
