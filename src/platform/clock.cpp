/*
 * Reads the steady clock, which changes to the system time cannot move, cut down to whole
 * milliseconds.
 */
#include "platform/clock.h"

#include <chrono>

namespace trawlix {

uint64_t SteadyClock::NowMs() const {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace trawlix
