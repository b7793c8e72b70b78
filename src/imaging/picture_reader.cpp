#include "imaging/picture_reader.h"

#include <QFileInfo>
#include <QImageReader>

#include "imaging/avif_reader.h"
#include "imaging/image_formats.h"

namespace trawlix {

QImage DecodeStill(const QString& fileName, const QString& extension) {
  QImageReader reader(fileName);
  // The extension names the format; the content decides only when it names none that the
  // installed plug-ins decode.
  const ImageFormat* format =
      extension.isEmpty() ? nullptr : FormatByExtension(extension.mid(1).toStdString());
  const QByteArray qtFormat =
      format != nullptr
          ? QByteArray(format->qtFormat.data(), static_cast<qsizetype>(format->qtFormat.size()))
          : extension.mid(1).toLatin1();
  if (QImageReader::supportedImageFormats().contains(qtFormat)) reader.setFormat(qtFormat);
  QImage image = reader.read();
  // Qt may have no AVIF plug-in; libavif reads it.
  if (image.isNull() && format != nullptr && format->type == ImageType::Avif) {
    image = ReadAvif(fileName);
  }
  return image;
}

QImage ReadThumbnail(const QString& path, int side) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QImage image;
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > side || size.height() > side)) {
    // JPEG decodes straight at a fraction of its size: much less work for a large photo.
    reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
  }
  image = reader.read();
  const ImageFormat* format = FormatByExtension(QFileInfo(path).suffix().toStdString());
  if (image.isNull() && format != nullptr && format->type == ImageType::Avif) {
    image = ReadAvif(path);
  }
  if (image.isNull()) return {};
  if (image.width() > side || image.height() > side) {
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

}  // namespace trawlix
