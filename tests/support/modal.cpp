/*
 * Polls from the event loop, 5 ms apart, until a visible modal widget is active, then passes it to
 * the callback once and stops.
 */
#include "support/modal.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace trawlix::testing {

void WhenModalShows(std::function<void(QWidget* dialog)> act) {
  // The closure captures the pointer that owns it, which keeps it alive between timer shots.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act = std::move(act), poll]() mutable {
    if (QWidget* dialog = QApplication::activeModalWidget(); dialog && dialog->isVisible()) {
      act(dialog);
      *poll = nullptr;  // breaks the cycle
      return;
    }
    QTimer::singleShot(5, [poll] {
      if (*poll) (*poll)();
    });
  };
  QTimer::singleShot(0, [poll] { (*poll)(); });
}

}  // namespace trawlix::testing
