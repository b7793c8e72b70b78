#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/partial_file.h"
#include "transport/crack_url.h"
#include "transport/http_transfer.h"
#include "transport/transfer_pool.h"

class QObject;

namespace trawlix {

// What one page fetch hands back, once, when its run has ended.
struct TFetchResult {
  bool Success = false;
  int32_t ContentLength = 0;
  int32_t StatusCode = 0;
  std::string Head;
  std::string FinalUrl;  // where the page came from, after redirects
  std::string ContentType;
  std::string Body;
  int64_t TotalReceived = 0;
  bool Truncated = false;  // the page was larger than its cap: Body is its beginning
  uint32_t ErrorCode = 0;
  std::string ErrorMsg;
};

// Performs exactly one HTTP request as a transfer of the transport thread: the body goes
// into memory, or into a file when FileName is set (written under a temporary name until
// complete). The owner configures it, resumes it, and gets the run's result in the
// termination handler, which runs on the owner's thread after the run.
class THTTPGetThread {
 public:
  // The run keeps its own copy of the split URL.
  THTTPGetThread(TCrackUrl crackUrl, TransferPool& pool);
  THTTPGetThread(const THTTPGetThread&) = delete;
  THTTPGetThread& operator=(const THTTPGetThread&) = delete;
  // A run still going is terminated, killed and waited for.
  ~THTTPGetThread() noexcept;

  // Starts the run; onTerminate is queued to the thread of context with the result when
  // the run ended, and so is OnFileError when the file cannot be written.
  void Resume(QObject& context, std::function<void(TFetchResult&)> onTerminate);
  // Asks the run to end as failed at its next check.
  void Terminate() noexcept;
  // Breaks a blocking connect, send or read at once.
  void Kill() noexcept;
  // Waits until the run has ended.
  void WaitFor() noexcept;

  std::string AcceptTypes = "*/*";
  std::string Agent;  // empty: no User-Agent header
  std::string PostQuery;
  std::string Referer;
  bool ReuseCache = false;
  std::string FileName;      // empty: body into Body
  std::string CaFile;        // a CA bundle trusted besides the system's
  int64_t MaxBodyBytes = 0;  // memory mode: the body is cut here and the fetch ends; 0: none
  std::function<void(const std::string& message)> OnFileError;

 private:
  void Finish(const HttpOutcome& outcome);
  bool TakeHead(const HttpHead& head, QObject& context);
  bool TakeBody(std::string_view bytes);
  void Fail(uint32_t code, std::string message);

  const TCrackUrl crackUrl_;
  TransferPool& pool_;
  std::shared_ptr<HttpTransfer> transfer_;
  TFetchResult result_;  // the run's own until it hands it back
  PartialFile file_;
  std::atomic<bool> terminated_{false};
};

}  // namespace trawlix
