/*
 * Gives each page fetcher the pool that also runs StartTransfer's transfers.
 */
#include "transport/job_source.h"

#include "transport/http_get.h"

namespace trawlix {

std::unique_ptr<PageFetcher> HttpJobSource::MakePageFetcher() {
  return std::make_unique<TMFHttpGet>(pool_);
}

}  // namespace trawlix
