/*
 * Serves the calling thread's Qt event loop in short slices until a condition holds or time runs
 * out; PumpEvents waits on a condition that cannot hold.
 */
#include "support/event_loop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

namespace trawlix::testing {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // Asked before the deadline, so a condition that already holds succeeds even with a timeout of
  // 0.
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

void PumpEvents(int milliseconds) {
  WaitUntil([] { return false; }, milliseconds);
}

}  // namespace trawlix::testing
