#include "crawler/seen_urls.h"

#include "platform/text.h"

namespace trawlix {

bool TSeenUrls::Insert(std::string_view url) { return folded_.insert(FoldedAscii(url)).second; }

bool TSeenUrls::Contains(std::string_view url) const { return folded_.count(FoldedAscii(url)) > 0; }

}  // namespace trawlix
