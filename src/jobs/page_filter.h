#pragma once

#include <string_view>

#include "jobs/publicvar.h"

namespace trawlix {

// Makes a page searcher for each page filter of the job that is on (include first),
// with the filter's case and whole-word settings; drops the searchers of filters that are off.
void MakePageSearchers(TPublicVar& shared);

// Whether the images of a page body are wanted: every include keyword present and no
// exclude keyword present, stopping at the first keyword that decides. An empty keyword
// throws TrawlixError "Pattern is empty".
bool PagePasses(TPublicVar& shared, std::string_view body);

}  // namespace trawlix
