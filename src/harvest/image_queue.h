#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "transport/image_download.h"
#include "transport/page_fetcher.h"

namespace trawlix {

// One wanted image waiting for a download slot, with the page its link was found on.
struct QueuedImage {
  std::string url;
  std::string page;
  // A try again after the server asked to wait: not before this time (monotonic clock,
  // ms), which try it is, and the file it was given the first time.
  uint64_t notBeforeMs = 0;
  int32_t attempt = 1;
  std::string path{};
  bool untyped = false;  // the URL names no image type: the content decides
  std::string alt{};     // of the img it stood on
  std::string title{};   // of the page it stood on
  // Its answer, when a render had it already: it is not asked for again.
  std::shared_ptr<const PageResult> fetched{};
  SearchResultInfo result{};  // an image search's result: what the search said of it
};

// The images waiting for a download, oldest first. The harvest owns it: the crawler's link
// events fill it, the dispatcher drains it, a stop empties it.
using TImageQueue = std::deque<QueuedImage>;

}  // namespace trawlix
