#include "app/tool_icons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace trawlix {
namespace {

// The colours of a drawing under the palette it is painted in: the neutral strokes are the
// palette's text colour, and the coloured parts are lighter on a dark ground, so that each
// reads on a light tool bar and on a dark one.
struct Inks {
  QColor text;
  QColor ground;
  bool dark;
  QColor Tint(QColor onLight, QColor onDark) const { return dark ? onDark : onLight; }
};

Inks InksOf(const QPalette& palette) {
  const QColor ground = palette.color(QPalette::Button);
  return {palette.color(QPalette::ButtonText), ground, ground.lightnessF() < 0.5};
}

// Drawn in 32 units, scaled to whatever size is asked for: crisp at any density.
void Draw(QPainter& p, int number, const Inks& ink) {
  p.setRenderHint(QPainter::Antialiasing);
  switch (number) {
    case 1:  // stop
      p.setBrush(ink.Tint(QColor(200, 40, 40), QColor(240, 90, 90)));
      p.setPen(QPen(ink.Tint(QColor(120, 20, 20), QColor(255, 190, 190)), 2));
      p.drawRoundedRect(6, 6, 20, 20, 3, 3);
      break;
    case 2:  // add
      p.setPen(Qt::NoPen);
      p.setBrush(ink.Tint(QColor(40, 150, 60), QColor(110, 210, 120)));
      p.drawRect(13, 4, 6, 24);
      p.drawRect(4, 13, 24, 6);
      break;
    case 4: {  // help
      p.setPen(QPen(ink.Tint(QColor(30, 90, 180), QColor(120, 175, 255)), 3));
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
      p.setPen(QPen(ink.Tint(QColor(90, 60, 30), QColor(230, 190, 140)), 2));
      p.setBrush(ink.Tint(QColor(200, 160, 110), QColor(120, 85, 50)));
      p.drawRect(5, 4, 14, 24);
      p.setPen(QPen(ink.text, 3));
      p.drawLine(14, 16, 28, 16);
      p.drawLine(23, 11, 28, 16);
      p.drawLine(23, 21, 28, 16);
      break;
    case 7:  // image list
      p.setPen(Qt::NoPen);
      for (int row = 0; row < 3; ++row) {
        p.setBrush(ink.Tint(QColor(60, 130, 200), QColor(110, 170, 240)));
        p.drawRect(4, 5 + row * 9, 7, 6);
        p.setBrush(ink.text);
        p.drawRect(14, 7 + row * 9, 14, 2);
      }
      break;
    case 8: {  // settings: a gear
      p.translate(16, 16);
      p.setPen(Qt::NoPen);
      p.setBrush(ink.text);
      for (int tooth = 0; tooth < 8; ++tooth) {
        p.rotate(45);
        p.drawRect(-3, -14, 6, 6);
      }
      p.drawEllipse(QPoint(0, 0), 10, 10);
      p.setBrush(ink.ground);
      p.drawEllipse(QPoint(0, 0), 4, 4);
      break;
    }
    case 9:  // full screen: four corners
      p.setPen(QPen(ink.text, 3));
      p.drawPolyline(QPolygon({QPoint(4, 12), QPoint(4, 4), QPoint(12, 4)}));
      p.drawPolyline(QPolygon({QPoint(20, 4), QPoint(28, 4), QPoint(28, 12)}));
      p.drawPolyline(QPolygon({QPoint(28, 20), QPoint(28, 28), QPoint(20, 28)}));
      p.drawPolyline(QPolygon({QPoint(12, 28), QPoint(4, 28), QPoint(4, 20)}));
      break;
    default:
      break;
  }
}

// Paints the drawing when it is shown, in the application's palette of that moment: a
// theme changed while the window is open changes the icons with it.
class ToolIconEngine final : public QIconEngine {
 public:
  explicit ToolIconEngine(int number) : number_(number) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    painter->save();
    painter->translate(rect.topLeft());
    painter->scale(rect.width() / 32.0, rect.height() / 32.0);
    if (mode == QIcon::Disabled) painter->setOpacity(0.4);
    Draw(*painter, number_, InksOf(QGuiApplication::palette()));
    painter->restore();
  }

  // The size is in device pixels (QIcon has multiplied it by the density already), so the
  // drawing fills every pixel a high-density screen has.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override {
    return pixmap(size, mode, state);
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QIconEngine* clone() const override { return new ToolIconEngine(number_); }
  QString key() const override { return QStringLiteral("trawlix-tool-icon"); }

 private:
  int number_;
};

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
  // The desktop's theme first, where it has the icon.
  return QIcon::fromTheme(ThemeName(number), QIcon(new ToolIconEngine(number)));
}

}  // namespace trawlix
