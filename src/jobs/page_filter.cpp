#include "jobs/page_filter.h"

namespace trawlix {
namespace {

std::unique_ptr<TfastSearch> MakeSearcher(bool caseSensitive, bool wholeWord) {
  auto searcher = std::make_unique<TfastSearch>();
  searcher->SetCaseSensitive(caseSensitive);
  searcher->WholeWord = wholeWord;
  return searcher;
}

}  // namespace

void MakePageSearchers(TPublicVar& shared) {
  const Tjobinfo& job = shared.jobinfo;
  shared.pageincludesearch =
      job.bpageinclude ? MakeSearcher(job.bpageinclude_cs, job.bpageinclude_match) : nullptr;
  shared.pageexcludesearch =
      job.bpageexclude ? MakeSearcher(job.bpageexclude_cs, job.bpageexclude_match) : nullptr;
}

bool PagePasses(TPublicVar& shared, std::string_view body) {
  const Tjobinfo& job = shared.jobinfo;
  if ((job.bpageinclude && !shared.pageincludesearch) ||
      (job.bpageexclude && !shared.pageexcludesearch)) {
    MakePageSearchers(shared);
  }
  if (job.bpageinclude) {
    for (const std::string& keyword : job.pageinclude) {
      if (keyword.empty()) continue;  // an empty keyword is no keyword
      shared.pageincludesearch->SetPattern(keyword);
      if (shared.pageincludesearch->Find(body) == 0) return false;
    }
  }
  if (job.bpageexclude) {
    for (const std::string& keyword : job.pageexclude) {
      if (keyword.empty()) continue;
      shared.pageexcludesearch->SetPattern(keyword);
      if (shared.pageexcludesearch->Find(body) > 0) return false;
    }
  }
  return true;
}

}  // namespace trawlix
