#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace trawlix {

// The URLs a crawl has seen, compared without regard to ASCII letter case. It only grows.
class TSeenUrls {
 public:
  // True when url was not seen before; it is seen from now on.
  bool Insert(std::string_view url);
  bool Contains(std::string_view url) const;
  size_t Size() const { return folded_.size(); }

 private:
  std::unordered_set<std::string> folded_;
};

}  // namespace trawlix
