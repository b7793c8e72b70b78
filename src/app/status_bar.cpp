#include "app/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>

namespace trawlix {

TStatusBar::TStatusBar(const char* name, int panels, QWidget* parent) : QFrame(parent) {
  setObjectName(name);
  setAccessibleName(name);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < panels; ++i) {
    auto* panel = new QLabel(this);
    panel->setObjectName(QString("%1Panel%2").arg(name).arg(i));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    panel->setMinimumWidth(0);
    panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(panel);
    panels_.push_back(panel);
  }
  layout->addStretch(1);
}

void TStatusBar::SetPanelWidth(int panel, int width) {
  panels_[static_cast<size_t>(panel)]->setFixedWidth(std::max(width, 0));
}

int TStatusBar::PanelWidth(int panel) const {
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
