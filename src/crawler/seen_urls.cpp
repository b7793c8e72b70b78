#include "crawler/seen_urls.h"

#include "platform/byte_tables.h"

namespace trawlix {
namespace {

std::string Fold(std::string_view url) {
  std::string folded(url);
  for (char& c : folded) c = static_cast<char>(FoldAscii(static_cast<uint8_t>(c)));
  return folded;
}

}  // namespace

bool TSeenUrls::Insert(std::string_view url) { return folded_.insert(Fold(url)).second; }

bool TSeenUrls::Contains(std::string_view url) const { return folded_.count(Fold(url)) > 0; }

}  // namespace trawlix
