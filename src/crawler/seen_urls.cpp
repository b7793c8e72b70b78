#include "crawler/seen_urls.h"

#include "platform/text.h"

namespace trawlix {
namespace {

// Scheme and host name no case; the path and query do (Photo.jpg is not photo.jpg).
std::string Key(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t authorityEnd = url.find_first_of("/?#", scheme + 3);
  const size_t cut = authorityEnd == std::string_view::npos ? url.size() : authorityEnd;
  return FoldedAscii(url.substr(0, cut)) + std::string(url.substr(cut));
}

}  // namespace

bool TSeenUrls::Insert(std::string_view url) { return keys_.insert(Key(url)).second; }

bool TSeenUrls::Contains(std::string_view url) const { return keys_.count(Key(url)) > 0; }

}  // namespace trawlix
