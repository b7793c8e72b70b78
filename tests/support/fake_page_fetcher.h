#pragma once

#include <QObject>
#include <map>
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

  // Ends a pending fetch of url with result; false when none is pending.
  bool Answer(const std::string& url, PageResult result);

  // Every request, in the order asked.
  std::vector<PageRequest> requests;
  std::vector<FetchId> cancelled;
  size_t Pending() const { return pending_.size(); }

 private:
  void Deliver(FetchId id, Done done, PageResult result);

  struct Waiting {
    std::string url;
    Done done;
  };
  FetchId nextId_ = 1;
  std::map<std::string, PageResult> pages_;
  std::map<FetchId, Waiting> pending_;
  QObject context_;
};

}  // namespace trawlix::testing
