#pragma once

#include <functional>

namespace trawlix::testing {

// Serves the event loop until done() holds or timeoutMs pass; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Serves the event loop for a while.
void PumpEvents(int milliseconds);

}  // namespace trawlix::testing
