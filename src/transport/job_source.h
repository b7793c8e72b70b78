#pragma once

#include <cstdint>
#include <memory>

#include "transport/http_transfer.h"
#include "transport/page_fetcher.h"
#include "transport/transfer_pool.h"

namespace trawlix {

// Where a job's pages and images come from, one object for both: its pages through a
// PageFetcher, its images (and a dry run's robots.txt questions) as transfers whose head and
// body come to their own callbacks, so a download can judge an image as it arrives. The HTTP
// transport today; another source (an archive, a test's) later.
class JobSource {
 public:
  virtual ~JobSource() = default;
  virtual std::unique_ptr<PageFetcher> MakePageFetcher() = 0;
  virtual void StartTransfer(std::shared_ptr<HttpTransfer> transfer) = 0;
  // The job's cap on connections to one host (0: none).
  virtual void SetMaxHostConnections(int32_t connections) = 0;
};

// The HTTP transport's thread: every job of the process shares its connections.
class HttpJobSource final : public JobSource {
 public:
  explicit HttpJobSource(TransferPool& pool) : pool_(pool) {}
  std::unique_ptr<PageFetcher> MakePageFetcher() override;
  void StartTransfer(std::shared_ptr<HttpTransfer> transfer) override {
    pool_.Start(std::move(transfer));
  }
  void SetMaxHostConnections(int32_t connections) override {
    pool_.SetMaxHostConnections(connections);
  }

 private:
  TransferPool& pool_;
};

}  // namespace trawlix
