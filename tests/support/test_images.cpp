/*
 * Writes picture files for tests, through Qt or libavif where those can encode the format and byte
 * by byte for GIF and ANI. The hand-made formats are built up in a string from little-endian
 * integers and length-prefixed blocks, then written in one go by WriteFile.
 */
#include "support/test_images.h"

#include <avif/avif.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <stdexcept>

#include "support/temp_dir.h"

namespace trawlix::testing {
namespace {

// Low byte first: 0x0102 becomes 02 01. Bits above the lowest 16 are dropped.
void Le16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Le32(std::string& out, uint32_t value) {
  Le16(out, value & 0xFFFF);
  Le16(out, value >> 16);
}

// A RIFF chunk: four-character id, size, data. The size leaves out the padding byte that keeps
// chunks at even offsets, so three bytes of data give a size field of 3 and a chunk of 12 bytes.
std::string Chunk(const std::string& id, const std::string& data) {
  std::string chunk = id;
  Le32(chunk, static_cast<uint32_t>(data.size()));
  chunk += data;
  if (data.size() % 2 != 0) chunk.push_back('\0');
  return chunk;
}

// Image data of a GIF frame without compression: nine-bit literal codes, with a clear
// code before every 254 of them so that the code width never grows.
std::string GifFrame(int width, int height, int colourIndex) {
  // Code 256 clears the decoder's table and 257 ends the data; a colour index stands for itself. A
  // frame of 300 pixels therefore has clear codes before pixels 0 and 254.
  std::vector<int> codes;
  const int pixels = width * height;
  for (int at = 0; at < pixels; ++at) {
    if (at % 254 == 0) codes.push_back(256);
    codes.push_back(colourIndex);
  }
  codes.push_back(257);
  std::string data;
  uint32_t bits = 0;
  int count = 0;
  for (const int code : codes) {
    // Codes are packed from the lowest bit up. At most 7 bits wait between codes, so 32 bits are
    // ample. Codes 256 and 10: the first emits 00 and leaves a single 1 bit, the second makes 1 +
    // (10 << 1) = 21, emits 15 hex and leaves two bits.
    bits |= static_cast<uint32_t>(code) << count;
    count += 9;
    while (count >= 8) {
      data.push_back(static_cast<char>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) data.push_back(static_cast<char>(bits & 0xFF));
  std::string frame = ",";
  Le16(frame, 0);
  Le16(frame, 0);
  Le16(frame, static_cast<uint32_t>(width));
  Le16(frame, static_cast<uint32_t>(height));
  // No local colour table, so the global one applies; the 8 after it is the minimum code size,
  // from which decoders derive nine-bit codes.
  frame.push_back('\0');
  frame.push_back('\x08');
  // Image data travels in sub-blocks whose length must fit one byte; the zero after the loop ends
  // them.
  for (size_t at = 0; at < data.size(); at += 255) {
    const std::string block = data.substr(at, 255);
    frame.push_back(static_cast<char>(block.size()));
    frame += block;
  }
  frame.push_back('\0');
  return frame;
}

}  // namespace

void WriteImage(const std::string& path, int width, int height, const char* format, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  image.save(QString::fromStdString(path), format);
}

void WriteGif(const std::string& path, int width, int height) {
  std::string gif = "GIF89a";
  Le16(gif, static_cast<uint32_t>(width));
  Le16(gif, static_cast<uint32_t>(height));
  gif += std::string("\xF7\x00\x00", 3);  // a global table of 256 colours
  // Each index has its own colour, so the two frames differ: 10 is (10, 245, 128) and 200 is (200,
  // 55, 128).
  for (int index = 0; index < 256; ++index) {
    gif.push_back(static_cast<char>(index));
    gif.push_back(static_cast<char>(255 - index));
    gif.push_back('\x80');
  }
  gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop forever
  for (const int colour : {10, 200}) {
    gif += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // 100 ms per frame
    gif += GifFrame(width, height, colour);
  }
  gif.push_back(';');
  WriteFile(path, gif);
}

void WriteAni(const std::string& path, const std::vector<QColor>& frames, int jiffies, int size) {
  std::string icons;
  for (const QColor& colour : frames) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "ICO");
    icons += Chunk("icon", std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
  }
  std::string header;
  // Nine 32-bit fields make the 36 bytes that the first one announces. The frame count appears
  // twice because every frame is one step of the animation.
  for (const uint32_t value :
       {36u, static_cast<uint32_t>(frames.size()), static_cast<uint32_t>(frames.size()), 0u, 0u, 0u,
        1u, static_cast<uint32_t>(jiffies), 1u}) {
    Le32(header, value);
  }
  const std::string body = "ACON" + Chunk("anih", header) + Chunk("LIST", "fram" + icons);
  WriteFile(path, Chunk("RIFF", body));
}

void WriteAvif(const std::string& path, int width, int height) {
  QImage picture(width, height, QImage::Format_RGBA8888);
  picture.fill(Qt::darkCyan);
  avifImage* image = avifImageCreate(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 8,
                                     AVIF_PIXEL_FORMAT_YUV444);
  // Only a view of the QImage's pixels, so picture must outlive the conversion. The row length
  // comes from Qt, which may pad rows.
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = 8;
  rgb.pixels = picture.bits();
  rgb.rowBytes = static_cast<uint32_t>(picture.bytesPerLine());
  avifEncoder* encoder = avifEncoderCreate();
  avifRWData output = AVIF_DATA_EMPTY;
  const bool encoded = avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK &&
                       avifEncoderWrite(encoder, image, &output) == AVIF_RESULT_OK;
  if (encoded)
    WriteFile(path, std::string(reinterpret_cast<const char*>(output.data), output.size));
  // All three are released before a failed encoding throws.
  avifRWDataFree(&output);
  avifEncoderDestroy(encoder);
  avifImageDestroy(image);
  if (!encoded) throw std::runtime_error("cannot encode an AVIF for " + path);
}

}  // namespace trawlix::testing
