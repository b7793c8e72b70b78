#pragma once

#include <QImage>
#include <QString>

namespace trawlix {

// A still picture file decoded: its extension names the format; null when it cannot be read.
QImage DecodeStill(const QString& fileName, const QString& extension);

// An image file read at a size that fits a side x side square (decoding at that size where
// the format can); null when it cannot be read.
QImage ReadThumbnail(const QString& path, int side);

}  // namespace trawlix
