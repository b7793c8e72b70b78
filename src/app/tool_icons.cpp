#include "app/tool_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace trawlix {
namespace {

// Drawn in 32 units on a pixmap of 32 x scale pixels: crisp on a high-density screen.
QPixmap Draw(int number, int scale) {
  QPixmap pixmap(32 * scale, 32 * scale);
  pixmap.setDevicePixelRatio(scale);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (number) {
    case 1:  // stop
      p.setBrush(QColor(200, 40, 40));
      p.setPen(QPen(QColor(120, 20, 20), 2));
      p.drawRoundedRect(6, 6, 20, 20, 3, 3);
      break;
    case 2:  // add
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(40, 150, 60));
      p.drawRect(13, 4, 6, 24);
      p.drawRect(4, 13, 24, 6);
      break;
    case 4: {  // help
      p.setPen(QPen(QColor(30, 90, 180), 3));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(4, 4, 24, 24);
      QFont font = p.font();
      font.setPixelSize(18);
      font.setBold(true);
      p.setFont(font);
      p.drawText(QRect(4, 4, 24, 24), Qt::AlignCenter, "?");
      break;
    }
    case 5:  // exit: a door with an arrow
      p.setPen(QPen(QColor(90, 60, 30), 2));
      p.setBrush(QColor(200, 160, 110));
      p.drawRect(5, 4, 14, 24);
      p.setPen(QPen(QColor(40, 40, 40), 3));
      p.drawLine(14, 16, 28, 16);
      p.drawLine(23, 11, 28, 16);
      p.drawLine(23, 21, 28, 16);
      break;
    case 7:  // image list
      p.setPen(Qt::NoPen);
      for (int row = 0; row < 3; ++row) {
        p.setBrush(QColor(60, 130, 200));
        p.drawRect(4, 5 + row * 9, 7, 6);
        p.setBrush(QColor(90, 90, 90));
        p.drawRect(14, 7 + row * 9, 14, 2);
      }
      break;
    case 8: {  // settings: a gear
      p.translate(16, 16);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(110, 110, 120));
      for (int tooth = 0; tooth < 8; ++tooth) {
        p.rotate(45);
        p.drawRect(-3, -14, 6, 6);
      }
      p.drawEllipse(QPoint(0, 0), 10, 10);
      p.setBrush(Qt::white);
      p.drawEllipse(QPoint(0, 0), 4, 4);
      break;
    }
    case 9:  // full screen: four corners
      p.setPen(QPen(QColor(40, 40, 40), 3));
      p.drawPolyline(QPolygon({QPoint(4, 12), QPoint(4, 4), QPoint(12, 4)}));
      p.drawPolyline(QPolygon({QPoint(20, 4), QPoint(28, 4), QPoint(28, 12)}));
      p.drawPolyline(QPolygon({QPoint(28, 20), QPoint(28, 28), QPoint(20, 28)}));
      p.drawPolyline(QPolygon({QPoint(12, 28), QPoint(4, 28), QPoint(4, 20)}));
      break;
    default:
      break;
  }
  return pixmap;
}

const char* ThemeName(int number) {
  switch (number) {
    case 1:
      return "process-stop";
    case 2:
      return "list-add";
    case 4:
      return "help-contents";
    case 5:
      return "application-exit";
    case 7:
      return "view-list-details";
    case 8:
      return "preferences-system";
    case 9:
      return "view-fullscreen";
    default:
      return "";
  }
}

}  // namespace

QIcon ToolIcon(int number) {
  QIcon drawn;
  for (const int scale : {1, 2, 3}) drawn.addPixmap(Draw(number, scale));
  // The desktop's theme first, where it has the icon.
  return QIcon::fromTheme(ThemeName(number), drawn);
}

}  // namespace trawlix
