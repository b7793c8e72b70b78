#pragma once

#include <deque>
#include <string>

namespace trawlix {

// One wanted image waiting for a download slot, with the page its link was found on.
struct QueuedImage {
  std::string url;
  std::string page;
};

// The images waiting for a download, oldest first. The harvest owns it: the crawler's link
// events fill it, the dispatcher drains it, a stop empties it.
using TImageQueue = std::deque<QueuedImage>;

}  // namespace trawlix
