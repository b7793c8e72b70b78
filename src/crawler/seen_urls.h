#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace trawlix {

// The URLs a crawl has seen; scheme and host compare without regard to letter case, the
// rest as written. It only grows.
class TSeenUrls {
 public:
  // True when url was not seen before; it is seen from now on.
  bool Insert(std::string_view url);
  bool Contains(std::string_view url) const;
  size_t Size() const { return keys_.size(); }

 private:
  std::unordered_set<std::string> keys_;
};

}  // namespace trawlix
