/*
 * Decides whether a page body meets a job's keyword filters, keeping one searcher per filter and
 * loading it with each non-empty keyword in turn.
 */
#include "jobs/page_filter.h"

namespace trawlix {
namespace {

std::unique_ptr<TfastSearch> MakeSearcher(bool on, bool caseSensitive, bool wholeWord) {
  if (!on) return nullptr;
  auto searcher = std::make_unique<TfastSearch>();
  searcher->SetCaseSensitive(caseSensitive);
  searcher->WholeWord = wholeWord;
  return searcher;
}

}  // namespace

// The job is held by reference, so it must outlive this filter; Passes reads its keyword lists
// afresh on each call.
PageFilter::PageFilter(const Tjobinfo& job)
    : job_(job),
      include_(MakeSearcher(job.bpageinclude, job.bpageinclude_cs, job.bpageinclude_match)),
      exclude_(MakeSearcher(job.bpageexclude, job.bpageexclude_cs, job.bpageexclude_match)) {}

bool PageFilter::Passes(std::string_view body) {
  // A filter switched on after the job was handed over gets its searcher now.
  if (job_.bpageinclude && !include_) {
    include_ = MakeSearcher(true, job_.bpageinclude_cs, job_.bpageinclude_match);
  }
  if (job_.bpageexclude && !exclude_) {
    exclude_ = MakeSearcher(true, job_.bpageexclude_cs, job_.bpageexclude_match);
  }
  if (include_) {
    for (const std::string& keyword : job_.pageinclude) {
      if (keyword.empty()) continue;
      include_->SetPattern(keyword);
      // A result of 0 means the keyword is absent, so one missing keyword rejects the page, while
      // an empty list rejects nothing.
      if (include_->Find(body) == 0) return false;
    }
  }
  if (exclude_) {
    for (const std::string& keyword : job_.pageexclude) {
      if (keyword.empty()) continue;
      exclude_->SetPattern(keyword);
      if (exclude_->Find(body) > 0) return false;
    }
  }
  return true;
}

}  // namespace trawlix
