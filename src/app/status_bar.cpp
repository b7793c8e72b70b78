#include "app/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace trawlix {

TStatusBar::TStatusBar(const char* name, int panels, QWidget* parent) : QFrame(parent) {
  setObjectName(name);
  setAccessibleName(name);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < panels; ++i) {
    auto* panel = new QLabel(this);
    panel->setObjectName(QString("%1Panel%2").arg(name).arg(i));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    panel->setMinimumWidth(0);
    // A panel's width is a most, never a least: the window may be made narrower than any
    // layout's, and its window manager is told so by the size hints.
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    panels_.push_back(panel);
  }
  SetPanelsPerRow(panels);
}

void TStatusBar::SetPanelsPerRow(int perRow) {
  perRow = std::max(perRow, 1);
  if (perRow == perRow_) return;
  perRow_ = perRow;
  // Each row a layout of its own: the rows' panels need not line up in columns.
  auto* rows = static_cast<QVBoxLayout*>(layout());
  while (QLayoutItem* row = rows->takeAt(0)) delete row;  // the panels stay, children of the bar
  QHBoxLayout* row = nullptr;
  for (size_t i = 0; i < panels_.size(); ++i) {
    if (i % static_cast<size_t>(perRow) == 0) {
      row = new QHBoxLayout;
      row->setSpacing(0);
      rows->addLayout(row);
    }
    row->addWidget(panels_[i]);
  }
}

int TStatusBar::Rows() const {
  const int count = static_cast<int>(panels_.size());
  // Rounds up: 5 panels at 3 to a row give (5 + 3 - 1) / 3 = 2.
  return (count + perRow_ - 1) / perRow_;
}

void TStatusBar::SetPanelWidth(int panel, int width) {
  panels_[static_cast<size_t>(panel)]->setMaximumWidth(std::max(width, 0));
}

int TStatusBar::PanelWidth(int panel) const {
  // setFixedWidth sets minimum and maximum alike, so this is the width last asked for, even before
  // the layout has applied it.
  return panels_[static_cast<size_t>(panel)]->maximumWidth();
}

void TStatusBar::SetText(int panel, const QString& text) {
  panels_[static_cast<size_t>(panel)]->setText(text);
  panels_[static_cast<size_t>(panel)]->setAccessibleName(text);
}

int TStatusBar::TextWidth(int panel, const QString& text) const {
  const QLabel* label = panels_[static_cast<size_t>(panel)];
  return label->fontMetrics().horizontalAdvance(text) + 2 * label->frameWidth() +
         2 * label->margin() + 6;
}

QString TStatusBar::Text(int panel) const { return panels_[static_cast<size_t>(panel)]->text(); }

}  // namespace trawlix
