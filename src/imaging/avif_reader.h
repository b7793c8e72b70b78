#pragma once

#include <QImage>
#include <QString>

namespace trawlix {

// The first picture of an AVIF file, decoded with libavif (Qt has no reader for it);
// a null image when the file is no AVIF or is damaged.
QImage ReadAvif(const QString& path);

}  // namespace trawlix
