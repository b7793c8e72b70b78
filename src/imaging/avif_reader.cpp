/*
 * Decodes through libavif into its own YUV image, converts that to 8-bit RGBA and hands back a
 * QImage that owns its pixels. Every failure on the way gives a null image.
 */
#include "imaging/avif_reader.h"

#include <avif/avif.h>

#include <memory>

namespace trawlix {
namespace {

struct DecoderDeleter {
  void operator()(avifDecoder* decoder) const noexcept { avifDecoderDestroy(decoder); }
};
struct ImageDeleter {
  void operator()(avifImage* image) const noexcept { avifImageDestroy(image); }
};

}  // namespace

QImage ReadAvif(const QString& path) {
  const std::unique_ptr<avifDecoder, DecoderDeleter> decoder(avifDecoderCreate());
  const std::unique_ptr<avifImage, ImageDeleter> image(avifImageCreateEmpty());
  if (!decoder || !image) return {};
  decoder->maxThreads = 1;
  if (avifDecoderReadFile(decoder.get(), image.get(), path.toLocal8Bit().constData()) !=
      AVIF_RESULT_OK) {
    return {};
  }
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  // The defaults take the picture's own depth, which may be 10 or 12 bits; Format_RGBA8888 needs
  // 8.
  rgb.depth = 8;
  avifRGBImageAllocatePixels(&rgb);
  QImage picture;
  if (avifImageYUVToRGB(image.get(), &rgb) == AVIF_RESULT_OK) {
    // This QImage only borrows the pixels, so copy() must come before they are freed below.
    picture = QImage(rgb.pixels, static_cast<int>(rgb.width), static_cast<int>(rgb.height),
                     static_cast<qsizetype>(rgb.rowBytes), QImage::Format_RGBA8888)
                  .copy();
  }
  avifRGBImageFreePixels(&rgb);
  return picture;
}

}  // namespace trawlix
