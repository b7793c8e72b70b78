#pragma once

#include <memory>
#include <string_view>

#include "jobs/fast_search.h"
#include "jobs/publicvar.h"

namespace trawlix {

// The page keyword filters of one job: whether the images of a page body are wanted.
// It keeps a searcher for each filter that is on, made with the filter's case and
// whole-word settings.
class PageFilter {
 public:
  explicit PageFilter(const Tjobinfo& job);

  // Every include keyword present and no exclude keyword present, stopping at the first
  // keyword that decides; an empty keyword is no keyword.
  bool Passes(std::string_view body);

 private:
  const Tjobinfo& job_;
  std::unique_ptr<TfastSearch> include_;
  std::unique_ptr<TfastSearch> exclude_;
};

}  // namespace trawlix
