#include "cli/status_line.h"

namespace trawlix {

void StatusLine::SetStats(const std::array<std::string, 5>& stats) {
  stats_ = stats;
  Show(false);
}

void StatusLine::SetState(const std::string& state) {
  state_ = state;
  Show(true);
}

void StatusLine::Break() {
  if (!lineOpen_) return;
  std::fputs("\n", out_);
  lineOpen_ = false;
}

void StatusLine::Show(bool force) {
  if (state_.empty()) return;  // the crawl has not said yet whether it runs
  std::string text;
  for (const std::string& stat : stats_) text += stat + "  ";
  text += state_;
  if (text == lastShown_) return;
  const uint64_t now = clock_.NowMs();
  if (!terminal_ && !force && now - lastShownMs_ < 1000) return;
  lastShown_ = text;
  lastShownMs_ = now;
  if (terminal_) {
    // Rewrite the line in place; the escape clears what a longer line left.
    std::fprintf(out_, "\r%s\033[K", text.c_str());
    lineOpen_ = true;
  } else {
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
}

}  // namespace trawlix
