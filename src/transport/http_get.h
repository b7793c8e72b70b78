#pragma once

#include <QObject>
#include <cstdint>
#include <map>
#include <memory>

#include "transport/page_fetch_thread.h"
#include "transport/page_fetcher.h"
#include "transport/transfer_pool.h"

namespace trawlix {

// The HTTP fetch component: pages fetched over HTTP(S) on the transport thread, each by a
// page fetch thread of its own, as many at once as the crawler asks for. Every call and
// every result runs on the main thread.
class TMFHttpGet final : public PageFetcher {
 public:
  explicit TMFHttpGet(TransferPool& pool);
  TMFHttpGet(const TMFHttpGet&) = delete;
  TMFHttpGet& operator=(const TMFHttpGet&) = delete;
  // Fetches still running are killed and waited for; their results are dropped.
  ~TMFHttpGet() override;

  FetchId Fetch(PageRequest request, Done done) override;
  void Cancel(FetchId id) override;
  bool Waiting(FetchId id) const override;

  size_t Running() const { return running_.size(); }

 private:
  void Ended(FetchId id, PageResult& result);

  TransferPool& pool_;
  FetchId nextId_ = 1;
  struct Fetching {
    std::unique_ptr<THTTPGetThread> thread;
    Done done;
  };
  std::map<FetchId, Fetching> running_;
  // Results are queued to it; destroyed first, it drops those still queued.
  std::unique_ptr<QObject> context_;
};

}  // namespace trawlix
