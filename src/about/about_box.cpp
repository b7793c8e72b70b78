#include "about/about_box.h"

#include <QFontMetrics>
#include <QPushButton>
#include <algorithm>

#include "about/hyper_link.h"
#include "about/jst_label.h"
#include "about/product.h"

namespace trawlix {
namespace {

THyperLink* MakeLink(ShellOpener& shell, QWidget* parent, const char* name, const QString& caption,
                     const std::string& url, QRect bounds) {
  auto* link = new THyperLink(shell, parent);
  link->setObjectName(name);
  link->setText(caption);
  link->setAccessibleName(caption);
  link->URL = url;
  QFont font = link->font();
  font.setPixelSize(13);
  link->setFont(font);
  // Wide enough for its whole text in the fonts of this desktop.
  bounds.setWidth(std::max(bounds.width(), link->sizeHint().width()));
  link->setGeometry(bounds);
  return link;
}

}  // namespace

Tfrmabout::Tfrmabout(ShellOpener& shell, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("frmabout");
  setWindowTitle("About Trawlix ");
  setFixedSize(371, 229);
  setModal(true);

  JstLabel2 = new TJstLabel(this);
  JstLabel2->setObjectName("JstLabel2");
  QFont font = JstLabel2->font();
  font.setPixelSize(19);
  JstLabel2->setFont(font);
  // Each item is followed by as many blanks as still fit on its line, so that the
  // label's wrapping starts the next item on a line of its own.
  const QFontMetrics metrics(font);
  const int width = 313;
  const auto padded = [&](const QString& item) {
    QString line = item;
    while (metrics.horizontalAdvance(line + ' ') <= width) line += ' ';
    return line;
  };
  JstLabel2->setText(padded("Trawlix") + padded("Version 1.70") + kMakerNotice);
  JstLabel2->setAccessibleName(QString("Trawlix Version 1.70 ") + kMakerNotice);
  QPalette teal = JstLabel2->palette();
  // Teal, lighter on a dark theme's ground so that it reads there too.
  const bool darkGround = teal.color(QPalette::Window).lightnessF() < 0.5;
  teal.setColor(QPalette::WindowText, darkGround ? QColor(80, 200, 200) : QColor(0, 128, 128));
  JstLabel2->setPalette(teal);
  JstLabel2->setGeometry(23, 9, 313, 82);

  HyperLink1 = MakeLink(shell, this, "HyperLink1", QString("Homepage : ") + kHomePage, kHomePage,
                        QRect(56, 96, 234, 16));
  HyperLink2 = MakeLink(shell, this, "HyperLink2", QString("Mail to  :    ") + kMailAddress,
                        std::string("mailto:") + kMailAddress, QRect(57, 124, 213, 16));

  Button1 = new QPushButton("OK", this);
  Button1->setObjectName("Button1");
  Button1->setAccessibleName("OK");
  Button1->setGeometry(134, 158, 75, 25);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace trawlix
