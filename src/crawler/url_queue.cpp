/*
 * Appends pages at the back and finds the oldest one whose wait has ended; waiting entries keep
 * their place, so later ready ones can overtake them.
 */
#include "crawler/url_queue.h"

#include <utility>

namespace trawlix {

void TUrlInQueue::Add(std::string url, int32_t level, int32_t countArea, char hrefOrSrc,
                      int32_t tries) {
  Urls.push_back(
      {std::move(url),
       {.Tries = tries, .Level = level, .CountArea = countArea, .HrefOrSrc = hrefOrSrc}});
}

void TUrlInQueue::Delete(size_t index) {
  // An index past the end, such as FirstReady's Count(), changes nothing.
  if (index < Urls.size()) Urls.erase(Urls.begin() + static_cast<std::ptrdiff_t>(index));
}

size_t TUrlInQueue::FirstReady(uint64_t nowMs) const {
  size_t index = 0;
  while (index < Urls.size() && Urls[index].Record.NotBeforeMs > nowMs) ++index;
  return index;
}

}  // namespace trawlix
