#pragma once

#include <QFrame>
#include <QString>
#include <vector>

class QLabel;

namespace trawlix {

// A status bar of text panels side by side, each at most as wide as the window sets (the
// rows of panels are given their widths to the pixel, so each gets it).
class TStatusBar : public QFrame {
 public:
  TStatusBar(const char* name, int panels, QWidget* parent);

  void SetPanelWidth(int panel, int width);
  // Lays the panels out `perRow` to a row (all in one row by default): a bar whose texts do
  // not fit the window's width takes a second row rather than cutting them.
  void SetPanelsPerRow(int perRow);
  int Rows() const;
  int PanelWidth(int panel) const;
  void SetText(int panel, const QString& text);
  QString Text(int panel) const;
  // The width a panel needs to show text whole.
  int TextWidth(int panel, const QString& text) const;

 private:
  std::vector<QLabel*> panels_;
  int perRow_ = 0;
};

}  // namespace trawlix
