#include "transport/page_fetch_thread.h"

#include <exception>
#include <memory>

#include "platform/errors.h"
#include "platform/int_conv.h"
#include "platform/main_thread.h"

namespace trawlix {

THTTPGetThread::THTTPGetThread(TCrackUrl crackUrl) : crackUrl_(std::move(crackUrl)) {}

THTTPGetThread::~THTTPGetThread() noexcept {
  if (worker_.joinable()) {
    Terminate();
    Kill();
    worker_.join();
  }
}

void THTTPGetThread::Resume(QObject& context, std::function<void(TFetchResult&)> onTerminate) {
  worker_ = std::thread([this, &context, onTerminate = std::move(onTerminate)] {
    Execute(context);
    auto result = std::make_shared<TFetchResult>(std::move(result_));
    PostTo(context, [onTerminate, result] { onTerminate(*result); });
  });
}

void THTTPGetThread::Terminate() noexcept { terminated_.store(true, std::memory_order_release); }

void THTTPGetThread::Kill() noexcept { transfer_.Cancel(); }

void THTTPGetThread::WaitFor() noexcept {
  if (worker_.joinable()) worker_.join();
}

void THTTPGetThread::Fail(uint32_t code, std::string message) {
  if (result_.ErrorMsg.empty()) {
    result_.ErrorCode = code;
    result_.ErrorMsg = std::move(message);
  }
}

bool THTTPGetThread::TakeHead(const HttpHead& head, QObject& context) {
  if (terminated_.load(std::memory_order_acquire)) return false;
  TFetchResult& r = result_;
  r.Head = head.raw;
  r.StatusCode = head.statusCode;
  const auto contentType = head.Header("Content-Type");
  if (!contentType) {
    Fail(0, "the response has no Content-Type");
    return false;
  }
  r.ContentType = *contentType;
  const auto contentLength = head.Header("Content-Length");
  try {
    r.ContentLength = contentLength ? StrToInt(*contentLength) : 0;
  } catch (const TrawlixError& error) {
    Fail(0, std::string("bad Content-Length: ") + error.what());
    return false;
  }
  r.TotalReceived = 0;
  r.Body.clear();
  if (FileName.empty()) return true;
  if (!file_.Create(FileName)) {
    if (OnFileError) {
      PostTo(context, [report = OnFileError, text = "unable to write to file " + FileName] {
        report(text);
      });
    }
    Fail(0, "unable to write to file " + FileName);
    return false;
  }
  return true;
}

bool THTTPGetThread::TakeBody(std::string_view bytes) {
  if (terminated_.load(std::memory_order_acquire)) return false;
  if (file_.IsOpen()) {
    if (!file_.Write(bytes)) {
      Fail(0, "unable to write to file " + FileName);
      return false;
    }
  } else {
    result_.Body.append(bytes);
  }
  result_.TotalReceived += static_cast<int64_t>(bytes.size());
  return true;
}

void THTTPGetThread::Execute(QObject& context) {
  TFetchResult& r = result_;
  try {
    HttpRequest request;
    request.url = crackUrl_.Url();
    request.agent = Agent;
    request.referer = Referer;
    request.acceptTypes = AcceptTypes;
    request.reuseCache = ReuseCache;
    request.postData = PostQuery;
    transfer_.onHead = [this, &context](const HttpHead& head) { return TakeHead(head, context); };
    transfer_.onBody = [this](std::string_view bytes) { return TakeBody(bytes); };
    const HttpOutcome outcome = crackUrl_.Valid ? transfer_.Perform(request)
                                                : HttpOutcome{3, "the URL cannot be split", false};
    if (!outcome.Ok()) Fail(outcome.code, outcome.message);
    const bool received = outcome.Ok() && !terminated_.load(std::memory_order_acquire);
    if (file_.IsOpen()) {
      const bool whole = received && r.TotalReceived == r.ContentLength;
      if (received && !whole) {
        Fail(0, "received " + std::to_string(r.TotalReceived) + " of " +
                    std::to_string(r.ContentLength) + " bytes");
      }
      // The caller named the file to fetch into: an older one under that name is replaced.
      r.Success = whole && file_.CommitAs(FileName, true) == PartialFile::Commit::Done;
      if (whole && !r.Success) Fail(0, "unable to write to file " + FileName);
    } else if (FileName.empty()) {
      r.Success = received && r.TotalReceived > 0;
      if (received && !r.Success) Fail(0, "the response has no body");
    }
  } catch (const std::exception& error) {
    Fail(0, error.what());
    r.Success = false;
  }
  // A failed download leaves no partial file behind.
  file_.Discard();
}

}  // namespace trawlix
