#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "transport/crack_url.h"
#include "transport/http_transfer.h"
#include "transport/page_fetcher.h"
#include "transport/transfer_pool.h"

class QObject;

namespace trawlix {

// Performs exactly one HTTP GET of a page as a transfer of the transport thread, the body
// into memory. The owner resumes it and gets the run's result in the termination handler,
// which runs on the owner's thread after the run.
class THTTPGetThread {
 public:
  THTTPGetThread(PageRequest request, TransferPool& pool);
  THTTPGetThread(const THTTPGetThread&) = delete;
  THTTPGetThread& operator=(const THTTPGetThread&) = delete;
  // A run still going is killed and waited for.
  ~THTTPGetThread() noexcept;

  // Starts the run; onTerminate is queued to the thread of context with the result when
  // the run has ended.
  void Resume(QObject& context, std::function<void(PageResult&)> onTerminate);
  // Ends the run at once, as cancelled.
  void Kill() noexcept;
  // Waits until the run has ended.
  void WaitFor() noexcept;
  // The transfer waits in the pool for its host: nothing has been sent.
  bool Waiting() const noexcept { return transfer_ && transfer_->Waiting(); }

 private:
  void Finish(const HttpOutcome& outcome);
  bool TakeHead(const HttpHead& head);
  bool TakeBody(std::string_view bytes);
  void Fail(TransferFailure failure, uint32_t code, std::string message);

  const PageRequest request_;
  TCrackUrl crackUrl_;
  TransferPool& pool_;
  std::shared_ptr<HttpTransfer> transfer_;
  PageResult result_;  // the run's own until it hands it back
  int64_t received_ = 0;
};

}  // namespace trawlix
