/*
 * Builds the leading bytes of several image formats by joining strings, with the pixel size
 * encoded the way each format wants it. Small helpers write integers in either byte order and wrap
 * content in length-prefixed boxes or chunks, and the functions for each format put these
 * together. No pixel data is made.
 */
#include "support/image_headers.h"

namespace trawlix::testing {
namespace {

std::string BigEndian(uint64_t value, int bytes) {
  std::string out;
  // The highest byte goes first, so 13 in 4 bytes is 00 00 00 0D; bits that don't fit into the
  // given bytes are dropped.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

std::string LittleEndian(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

std::string Box(const std::string& type, const std::string& content) {
  // The size counts the whole box, including its own 4 bytes and the 4 of the type.
  return BigEndian(8 + content.size(), 4) + type + content;
}

std::string FullBox(const std::string& type, const std::string& content) {
  // The four zero bytes are the version and flags that such a box has before its content.
  return Box(type, std::string(4, '\0') + content);
}

std::string Riff(const std::string& chunk, const std::string& data) {
  // The outer size covers "WEBP" (4), the chunk's name and length (8) and the data: 10 bytes of
  // data give 22.
  return "RIFF" + LittleEndian(4 + 8 + data.size(), 4) + "WEBP" + chunk +
         LittleEndian(data.size(), 4) + data;
}

}  // namespace

std::string PngHead(uint32_t width, uint32_t height) {
  // The explicit lengths keep the zero bytes, at which a plain literal would end. "CRC!" only
  // fills the checksum's place, so a reader that verifies it will refuse the header.
  return std::string("\x89PNG\r\n\x1A\n", 8) + BigEndian(13, 4) + "IHDR" + BigEndian(width, 4) +
         BigEndian(height, 4) + std::string("\x08\x06\0\0\0", 5) + "CRC!";
}

std::string JpegHead(uint32_t width, uint32_t height, size_t metadataBytes) {
  std::string head = "\xFF\xD8";
  head += "\xFF\xE0" + BigEndian(16, 2) + std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
  if (metadataBytes > 0) {
    // A segment's length includes its own two bytes, hence the 2 added. It has 16 bits, so
    // metadataBytes can be at most 65533.
    head += "\xFF\xE1" + BigEndian(metadataBytes + 2, 2) + std::string(metadataBytes, 'e');
  }
  head += "\xFF\xFF";                        // a fill byte before the next marker
  head += "\xC4" + BigEndian(5, 2) + "hts";  // a Huffman table, no frame
  // Height comes before width in a JPEG frame. The length 17 is 2 for itself, 1 for the precision,
  // 4 for the size, 1 for the component count and 9 for three components.
  head += "\xFF\xC2" + BigEndian(17, 2) + "\x08" + BigEndian(height, 2) + BigEndian(width, 2) +
          "\x03" + std::string(9, '\x11');
  return head;
}

std::string GifHead(uint32_t width, uint32_t height) {
  return "GIF89a" + LittleEndian(width, 2) + LittleEndian(height, 2) + std::string("\xF7\0\0", 3);
}

std::string BmpHead(uint32_t width, uint32_t height, bool core) {
  std::string head = "BM" + LittleEndian(0, 4) + LittleEndian(0, 4) + LittleEndian(54, 4);
  if (core) return head + LittleEndian(12, 4) + LittleEndian(width, 2) + LittleEndian(height, 2);
  // The negated height is stored in two's complement: 90 becomes FFFFFFA6.
  return head + LittleEndian(40, 4) + LittleEndian(width, 4) +
         LittleEndian(static_cast<uint32_t>(-static_cast<int64_t>(height)), 4) +
         LittleEndian(1, 2) + LittleEndian(24, 2);
}

std::string WebpLossyHead(uint32_t width, uint32_t height) {
  return Riff("VP8 ", std::string("\x30\x01\x00\x9D\x01\x2A", 6) + LittleEndian(width, 2) +
                          LittleEndian(height, 2));
}

std::string WebpLosslessHead(uint32_t width, uint32_t height) {
  // Both sizes are stored less one in 14 bits each, width lowest: 640x480 packs 639 and 479 into
  // 7848575. Neither may be 0 or above 16384.
  return Riff("VP8L", "\x2F" + LittleEndian((width - 1) | (height - 1) << 14, 4));
}

std::string WebpExtendedHead(uint32_t width, uint32_t height) {
  // Sizes are stored less one in 24 bits, so a width of 640 is written 7F 02 00.
  return Riff("VP8X",
              LittleEndian(0x10, 4) + LittleEndian(width - 1, 3) + LittleEndian(height - 1, 3));
}

std::string AvifHead(uint32_t width, uint32_t height) {
  // Boxes are built from the inside out, because a box's size can only be written once its content
  // is complete.
  const std::string ftyp = Box("ftyp", "avif" + BigEndian(0, 4) + "mif1avifmiaf");
  const std::string spatial = FullBox("ispe", BigEndian(160, 4) + BigEndian(90, 4)) +
                              FullBox("ispe", BigEndian(width, 4) + BigEndian(height, 4));
  const std::string properties =
      Box("iprp", Box("ipco", spatial + FullBox("pixi", "\x03\x08\x08\x08")) +
                      FullBox("ipma", BigEndian(1, 4) + BigEndian(1, 2) + "\x02\x81\x02"));
  const std::string meta =
      FullBox("meta", FullBox("hdlr", std::string(4, '\0') + "pict" + std::string(13, '\0')) +
                          FullBox("pitm", BigEndian(1, 2)) + properties);
  return ftyp + meta;
}

}  // namespace trawlix::testing
