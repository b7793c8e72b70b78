/*
 * Renders the built-in SVG once for each size and gives the result to the theme lookup as its
 * fallback.
 */
#include "app/program_icon.h"

#include <QBuffer>
#include <QImageReader>

#include "app/program_icon_svg.h"

namespace trawlix {

QIcon ProgramIcon() {
  QIcon drawn;
  QByteArray svg(kProgramIconSvg);
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    QBuffer buffer(&svg);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(QSize(size, size));
    const QImage image = reader.read();
    // A size that cannot be rendered is left out.
    if (!image.isNull()) drawn.addPixmap(QPixmap::fromImage(image));
  }
  return QIcon::fromTheme(kAppId, drawn);
}

}  // namespace trawlix
