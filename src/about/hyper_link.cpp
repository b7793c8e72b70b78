/*
 * Shows a label in one of two colour pairs, resting or under the mouse, and turns a left click
 * into opening its address. The colours come from the palette once, in the constructor, and later
 * changes go through Paint, which writes them to the label's own palette.
 */
#include "about/hyper_link.h"

#include <QApplication>
#include <QMouseEvent>

#include "platform/shell_open.h"

namespace trawlix {

THyperLink::THyperLink(ShellOpener& shell, QWidget* parent) : QLabel(parent), shell_(shell) {
  const QColor buttonFace = palette().color(QPalette::Button);
  // The theme's text and link colours (black and blue in a light one): a dark theme keeps
  // the link readable.
  unSenseColor_ = palette().color(QPalette::WindowText);
  SenseColor = palette().color(QPalette::Link);
  SenseBackColor = buttonFace;
  unSenseBackColor_ = buttonFace;
  setAutoFillBackground(true);
  setCursor(Qt::PointingHandCursor);
  Paint(unSenseColor_, unSenseBackColor_);
}

void THyperLink::Paint(const QColor& text, const QColor& back) {
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, text);
  colours.setColor(QPalette::Window, back);
  setPalette(colours);
  update();
}

void THyperLink::SetUnSenseColor(const QColor& color) {
  unSenseColor_ = color;
  // The background is read back from the palette, so a call while the mouse is over the label
  // keeps the hover background.
  Paint(unSenseColor_, palette().color(QPalette::Window));
}

void THyperLink::SetUnSenseBackColor(const QColor& color) {
  unSenseBackColor_ = color;
  Paint(palette().color(QPalette::WindowText), unSenseBackColor_);
}

void THyperLink::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  if (CanBeep) QApplication::beep();
  Paint(SenseColor, SenseBackColor);
}

void THyperLink::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  Paint(unSenseColor_, unSenseBackColor_);
}

void THyperLink::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A press that is dragged off the label before its release does not count as a click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Click();
}

void THyperLink::Click() {
  // Runs before URL and CanStart are read, so a handler can still change the address or hold back
  // the opening.
  if (OnClick) OnClick(*this);
  if (!URL.empty() && CanStart) {
    shell_.Open(URL);
    if (CanClickBeep) QApplication::beep();
  }
  if (OnAfterClick) OnAfterClick(*this);
}

}  // namespace trawlix
