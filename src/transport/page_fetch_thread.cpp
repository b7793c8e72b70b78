#include "transport/page_fetch_thread.h"

#include <exception>
#include <memory>

#include "platform/errors.h"
#include "platform/int_conv.h"
#include "platform/main_thread.h"

namespace trawlix {

THTTPGetThread::THTTPGetThread(TCrackUrl crackUrl, TransferPool& pool)
    : crackUrl_(std::move(crackUrl)), pool_(pool) {}

THTTPGetThread::~THTTPGetThread() noexcept {
  if (transfer_) {
    Terminate();
    Kill();
    transfer_->WaitDone();
  }
}

void THTTPGetThread::Resume(QObject& context, std::function<void(TFetchResult&)> onTerminate) {
  HttpRequest request;
  request.url = crackUrl_.Url();
  request.agent = Agent;
  request.referer = Referer;
  request.acceptTypes = AcceptTypes;
  request.reuseCache = ReuseCache;
  request.postData = PostQuery;
  request.caFile = CaFile;
  transfer_ = std::make_shared<HttpTransfer>(std::move(request));
  transfer_->onHead = [this, &context](const HttpHead& head) { return TakeHead(head, context); };
  transfer_->onBody = [this](std::string_view bytes) { return TakeBody(bytes); };
  transfer_->onDone = [this, &context,
                       onTerminate = std::move(onTerminate)](const HttpOutcome& outcome) {
    Finish(outcome);
    auto result = std::make_shared<TFetchResult>(std::move(result_));
    PostTo(context, [onTerminate, result] { onTerminate(*result); });
  };
  if (!crackUrl_.Valid) transfer_->Cancel();  // ends at once; Finish says why
  pool_.Start(transfer_);
}

void THTTPGetThread::Terminate() noexcept { terminated_.store(true, std::memory_order_release); }

void THTTPGetThread::Kill() noexcept {
  if (transfer_) transfer_->Cancel();
}

void THTTPGetThread::WaitFor() noexcept {
  if (transfer_) transfer_->WaitDone();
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
  r.FinalUrl = head.url;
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
    if (MaxBodyBytes > 0 &&
        result_.TotalReceived + static_cast<int64_t>(bytes.size()) > MaxBodyBytes) {
      // A page past its cap is analysed as far as it came; nothing more is fetched.
      const auto room = static_cast<size_t>(MaxBodyBytes - result_.TotalReceived);
      result_.Body.append(bytes.substr(0, room));
      result_.TotalReceived += static_cast<int64_t>(room);
      result_.Truncated = true;
      return false;
    }
    result_.Body.append(bytes);
  }
  result_.TotalReceived += static_cast<int64_t>(bytes.size());
  return true;
}

void THTTPGetThread::Finish(const HttpOutcome& given) {
  TFetchResult& r = result_;
  const HttpOutcome outcome =
      crackUrl_.Valid ? given : HttpOutcome{3, "the URL cannot be split", false};
  try {
    // A page shorter than announced is analysed with what arrived.
    const bool cutShortPage =
        (outcome.cutShort || r.Truncated) && FileName.empty() && r.TotalReceived > 0;
    if (!outcome.Ok() && !cutShortPage) Fail(outcome.code, outcome.message);
    const bool received =
        (outcome.Ok() || cutShortPage) && !terminated_.load(std::memory_order_acquire);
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
