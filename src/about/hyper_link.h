#pragma once

#include <QColor>
#include <QLabel>
#include <functional>
#include <string>

namespace trawlix {

class ShellOpener;

// A label that changes colour under the mouse and opens its address when clicked.
class THyperLink : public QLabel {
 public:
  THyperLink(ShellOpener& shell, QWidget* parent = nullptr);

  QColor SenseColor = Qt::blue;
  QColor SenseBackColor;
  void SetUnSenseColor(const QColor& color);
  void SetUnSenseBackColor(const QColor& color);
  const QColor& UnSenseColor() const { return unSenseColor_; }
  const QColor& UnSenseBackColor() const { return unSenseBackColor_; }

  std::string URL;
  bool CanStart = true;
  bool CanBeep = false;
  bool CanClickBeep = false;
  std::string About;

  // The label's own click, then (after the address was opened) the end of every click.
  std::function<void(THyperLink& sender)> OnClick;
  std::function<void(THyperLink& sender)> OnAfterClick;

  void Click();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Paint(const QColor& text, const QColor& back);

  ShellOpener& shell_;
  QColor unSenseColor_ = Qt::black;
  QColor unSenseBackColor_;
};

}  // namespace trawlix
