#include "transport/page_fetch_thread.h"

#include <unistd.h>

#include <exception>

#include "platform/errors.h"
#include "platform/int_conv.h"
#include "platform/main_thread.h"

namespace trawlix {

THTTPGetThread::THTTPGetThread(const TCrackUrl& crackUrl) : crackUrl_(crackUrl) {}

THTTPGetThread::~THTTPGetThread() noexcept {
  if (worker_.joinable()) {
    Terminate();
    Kill();
    worker_.join();
  }
}

void THTTPGetThread::Resume(QObject& context, std::function<void()> onTerminate) {
  worker_ = std::thread([this, &context, onTerminate = std::move(onTerminate)]() mutable {
    Execute(context);
    PostTo(context, std::move(onTerminate));
  });
}

void THTTPGetThread::Terminate() noexcept { terminated_.store(true, std::memory_order_release); }

void THTTPGetThread::Kill() noexcept { transfer_.Cancel(); }

void THTTPGetThread::WaitFor() noexcept {
  if (worker_.joinable()) worker_.join();
}

void THTTPGetThread::Fail(uint32_t code, std::string message) {
  if (ErrorMsg.empty()) {
    ErrorCode = code;
    ErrorMsg = std::move(message);
  }
}

bool THTTPGetThread::TakeHead(const HttpHead& head, QObject& context) {
  if (terminated_.load(std::memory_order_acquire)) return false;
  Head = head.raw;
  StatusCode = head.statusCode;
  const auto contentType = head.Header("Content-Type");
  if (!contentType) {
    Fail(0, "the response has no Content-Type");
    return false;
  }
  ContentType = *contentType;
  const auto contentLength = head.Header("Content-Length");
  try {
    ContentLength = contentLength ? StrToInt(*contentLength) : 0;
  } catch (const TrawlixError& error) {
    Fail(0, std::string("bad Content-Length: ") + error.what());
    return false;
  }
  TotalReceived = 0;
  Body.clear();
  if (FileName.empty()) return true;
  fileCreated_ = file_.Open(FileName);
  if (!fileCreated_) {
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
    Body.append(bytes);
  }
  TotalReceived += static_cast<int64_t>(bytes.size());
  return true;
}

void THTTPGetThread::Execute(QObject& context) {
  bool success = false;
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
      const bool stored = file_.Close();
      success = received && stored && TotalReceived == ContentLength;
      if (received && !success) {
        Fail(0, "received " + std::to_string(TotalReceived) + " of " +
                    std::to_string(ContentLength) + " bytes");
      }
    } else if (FileName.empty()) {
      success = received && TotalReceived > 0;
      if (received && !success) Fail(0, "the response has no body");
    }
  } catch (const std::exception& error) {
    Fail(0, error.what());
    success = false;
  }
  // A failed download leaves no partial file behind.
  if (fileCreated_ && !success) {
    file_.Close();
    ::unlink(FileName.c_str());
  }
  Success = success;
}

}  // namespace trawlix
