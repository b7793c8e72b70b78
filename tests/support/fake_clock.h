/*
 * A clock that stands still until a test changes its public time.
 */
#pragma once

#include "platform/clock.h"

namespace trawlix::testing {

class FakeClock final : public MonotonicClock {
 public:
  uint64_t NowMs() const override { return now; }
  uint64_t now = 1000;
};

}  // namespace trawlix::testing
