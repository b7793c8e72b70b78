#pragma once

#include <cstdint>

namespace trawlix {

// Milliseconds since an arbitrary start; 64 bits, so deadlines never wrap.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual uint64_t NowMs() const = 0;
};

class SteadyClock final : public MonotonicClock {
 public:
  uint64_t NowMs() const override;
};

}  // namespace trawlix
