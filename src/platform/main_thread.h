#pragma once

#include <functional>

class QObject;

namespace trawlix {

// Queues call to run on the thread that owns context, without waiting for it. When
// context is destroyed first, the call is dropped.
void PostTo(QObject& context, std::function<void()> call);

}  // namespace trawlix
