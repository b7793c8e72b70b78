#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/output_file.h"
#include "transport/crack_url.h"
#include "transport/http_transfer.h"

class QObject;

namespace trawlix {

// Performs exactly one HTTP request on a worker thread: the body goes into memory, or
// into a file when FileName is set. The owner configures it, resumes it, and reads the
// results in the termination handler, which runs on the owner's thread after the run.
class THTTPGetThread {
 public:
  // crackUrl belongs to the owner, who leaves it alone until the termination handler ran.
  explicit THTTPGetThread(const TCrackUrl& crackUrl);
  THTTPGetThread(const THTTPGetThread&) = delete;
  THTTPGetThread& operator=(const THTTPGetThread&) = delete;
  // A run still going is terminated, killed and waited for.
  ~THTTPGetThread() noexcept;

  // Starts the run; onTerminate is queued to the thread of context when the run ended,
  // and so is OnFileError when the file cannot be written.
  void Resume(QObject& context, std::function<void()> onTerminate);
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
  std::string FileName;  // empty: body into Body
  std::function<void(const std::string& message)> OnFileError;

  // Results, written by the run and read by the owner after it.
  bool Success = false;
  int32_t ContentLength = 0;
  int32_t StatusCode = 0;
  std::string Head;
  std::string ContentType;
  std::string Body;
  int64_t TotalReceived = 0;
  uint32_t ErrorCode = 0;
  std::string ErrorMsg;

 private:
  void Execute(QObject& context);
  bool TakeHead(const HttpHead& head, QObject& context);
  bool TakeBody(std::string_view bytes);
  void Fail(uint32_t code, std::string message);

  const TCrackUrl& crackUrl_;
  HttpTransfer transfer_;
  OutputFile file_;
  bool fileCreated_ = false;
  std::atomic<bool> terminated_{false};
  std::thread worker_;
};

}  // namespace trawlix
