#pragma once

#include <QObject>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "transport/page_fetcher.h"

namespace trawlix::testing {

// A page fetcher without sockets: it answers from a table of pages, from the event loop as
// the real one does. A URL that is not in the table stays pending until Answer or a cancel.
class FakePageFetcher final : public PageFetcher {
 public:
  // A page of status 200 with this body.
  static PageResult Page(std::string body);
  // A fetch that failed as the transport says.
  static PageResult Failure(TransferFailure failure, std::string text);

  void Add(const std::string& url, PageResult result) { pages_[url] = std::move(result); }

  FetchId Fetch(PageRequest request, Done done) override;
  void Cancel(FetchId id) override;
  bool Waiting(FetchId id) const override;

  // Pending fetches of these URLs wait for their host's turn: they have not asked yet.
  std::set<std::string> waitingUrls;

  // Ends a pending fetch of url with result; false when none is pending.
  bool Answer(const std::string& url, PageResult result);

  // Every request, in the order asked.
  std::vector<PageRequest> requests;
  std::vector<FetchId> cancelled;
  size_t Pending() const { return pending_.size(); }

 private:
  void Deliver(FetchId id, Done done, PageResult result);

  struct PendingFetch {
    std::string url;
    Done done;
  };
  FetchId nextId_ = 1;
  std::map<std::string, PageResult> pages_;
  std::map<FetchId, PendingFetch> pending_;
  QObject context_;
};

}  // namespace trawlix::testing
