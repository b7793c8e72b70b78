// Renders the application icon's SVG at one size into a PNG, for the icon theme folders:
//   trawlix-render-icon ICON_SVG SIZE OUT_PNG
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: trawlix-render-icon ICON_SVG SIZE OUT_PNG\n");
    return 2;
  }
  QCoreApplication app(argc, argv);  // for the image format plug-ins
  const int size = std::atoi(argv[2]);
  QImageReader reader(QString::fromLocal8Bit(argv[1]), "svg");
  reader.setScaledSize(QSize(size, size));
  const QImage image = reader.read();
  if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[3]), "png")) {
    std::fprintf(stderr, "trawlix-render-icon: %s\n", qPrintable(reader.errorString()));
    return 1;
  }
  return 0;
}
