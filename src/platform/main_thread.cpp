/*
 * Always goes through Qt's event queue, even when called on context's own thread.
 */
#include "platform/main_thread.h"

#include <QMetaObject>
#include <QObject>

namespace trawlix {

void PostTo(QObject& context, std::function<void()> call) {
  QMetaObject::invokeMethod(&context, std::move(call), Qt::QueuedConnection);
}

}  // namespace trawlix
