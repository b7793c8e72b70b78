#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/clock.h"

namespace trawlix {

// The job's statistics and state on stderr: one line rewritten in place on a terminal,
// otherwise a plain line when they changed, at most once a second and on state changes.
class StatusLine {
 public:
  StatusLine(std::FILE* out, bool terminal, const MonotonicClock& clock)
      : out_(out), terminal_(terminal), clock_(clock) {}

  void SetStats(const std::array<std::string, 5>& stats);
  void SetState(const std::string& state);
  // Ends the live line, so that an ordinary line can follow.
  void Break();

 private:
  void Show(bool force);

  std::FILE* out_;
  bool terminal_;
  const MonotonicClock& clock_;
  std::array<std::string, 5> stats_ = {"Url found:0", "Page Searched:0", "Image found:0",
                                       "Image download:0", "0 second"};
  std::string state_;
  std::string lastShown_;
  uint64_t lastShownMs_ = 0;
  bool lineOpen_ = false;
};

}  // namespace trawlix
