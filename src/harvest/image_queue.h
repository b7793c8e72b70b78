#pragma once

#include <cstdint>
#include <deque>

#include "transport/image_download.h"

namespace trawlix {

// One wanted image waiting for a download slot. A try again after the server asked to wait
// is not given a slot before notBeforeMs (monotonic clock).
struct QueuedImage {
  ImageRequest request;
  uint64_t notBeforeMs = 0;
};

// The images waiting for a download, oldest first. The harvest owns it: the crawler's link
// events fill it, the dispatcher drains it, a stop empties it.
using TImageQueue = std::deque<QueuedImage>;

}  // namespace trawlix
