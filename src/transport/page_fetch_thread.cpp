/*
 * Fetches one page into memory as a transfer of the shared pool. Resume builds the request and
 * hooks up three callbacks: TakeHead judges the head, TakeBody collects bytes up to the cap, and
 * Finish settles whether the page counts as received. They share one result, which is moved out
 * after Finish and posted to the owner's context. TakeHead and TakeBody return false to stop
 * early, and what they noted in the result tells Finish how to take that stop.
 */
#include "transport/page_fetch_thread.h"

#include <exception>
#include <memory>

#include "platform/errors.h"
#include "platform/int_conv.h"
#include "platform/main_thread.h"
#include "platform/text.h"

namespace trawlix {

namespace {

// Compares the type trimmed and case-folded, and documents and stylesheets by prefix, so
// "Text/HTML; charset=utf-8" passes as a document.
bool Accepts(PageRequest::Accept accept, const std::string& contentType) {
  const std::string type = FoldedAscii(TrimBlanks(contentType));
  switch (accept) {
    case PageRequest::Accept::Anything:
      return true;
    case PageRequest::Accept::Document:
      return type.starts_with("text/html") || type.starts_with("application/xhtml+xml");
    case PageRequest::Accept::Stylesheet:
      return type.starts_with("text/css");
    case PageRequest::Accept::Json: {
      // application/json, a +json type, or a server that says text or nothing.
      const std::string_view essence = std::string_view(type).substr(0, type.find(';'));
      return essence.empty() || essence == "application/json" || essence.ends_with("+json") ||
             essence == "text/json" || essence == "text/plain" || essence == "text/javascript";
    }
  }
  return true;
}

}  // namespace

THTTPGetThread::THTTPGetThread(PageRequest request, TransferPool& pool)
    : request_(std::move(request)), pool_(pool) {
  crackUrl_.Crack(request_.url);
}

THTTPGetThread::~THTTPGetThread() noexcept {
  // The transfer's callbacks hold a bare pointer to this object, so it must have ended before the
  // members go.
  if (transfer_) {
    Kill();
    transfer_->WaitDone();
  }
}

void THTTPGetThread::Resume(QObject& context, std::function<void(PageResult&)> onTerminate) {
  HttpRequest request;
  request.url = crackUrl_.Url();
  request.agent = request_.agent;
  request.referer = request_.referer;
  request.reuseCache = request_.reuseCache;
  request.caFile = request_.caFile;
  request.manners = request_.manners;
  request.refusesAddress = request_.refusesAddress;
  request.wantsNotes = true;
  transfer_ = std::make_shared<HttpTransfer>(std::move(request));
  transfer_->onHead = [this](const HttpHead& head) { return TakeHead(head); };
  transfer_->onBody = [this](std::string_view bytes) { return TakeBody(bytes); };
  transfer_->onDone = [this, &context,
                       onTerminate = std::move(onTerminate)](const HttpOutcome& outcome) {
    Finish(outcome);
    // The posted call holds its own handler and the result, not this object, so it does not depend
    // on result_ still being there.
    auto result = std::make_shared<PageResult>(std::move(result_));
    PostTo(context, [onTerminate, result] { onTerminate(*result); });
  };
  if (!crackUrl_.Valid) transfer_->Cancel();  // ends at once; Finish says why
  // A cancelled transfer is started as well, because the owner gets its result only through
  // onDone.
  pool_.Start(transfer_);
}

void THTTPGetThread::Kill() noexcept {
  if (transfer_) transfer_->Cancel();
}

void THTTPGetThread::WaitFor() noexcept {
  if (transfer_) transfer_->WaitDone();
}

void THTTPGetThread::Fail(TransferFailure failure, uint32_t code, std::string message) {
  // The first failure wins: a missing Content-Type noted at the head is not overwritten when
  // Finish sees the transfer stopped.
  if (result_.failure == TransferFailure::None) {
    result_.failure = failure;
    result_.errorCode = code;
    result_.failureText = std::move(message);
  }
}

bool THTTPGetThread::TakeHead(const HttpHead& head) {
  PageResult& r = result_;
  r.head = head.raw;
  r.finalUrl = head.url;
  r.serverAddress = head.address;
  r.statusCode = head.statusCode;
  r.retryAfterSeconds = RetryAfter(head);
  const auto contentType = head.Header("Content-Type");
  if (!contentType) {
    Fail(TransferFailure::Other, 0, "the response has no Content-Type");
    return false;
  }
  r.contentType = *contentType;
  // Only a 200 is judged by its type; a 404 with another type is read on like a page.
  if (r.statusCode == 200 && !Accepts(request_.accept, r.contentType)) {
    r.notAccepted = true;  // counted, not read
    return false;
  }
  if (const auto contentLength = head.Header("Content-Length")) {
    try {
      // The number is not used; the call is here for the error it throws on a bad value.
      StrToInt(*contentLength);
    } catch (const TrawlixError& error) {
      Fail(TransferFailure::Other, 0, std::string("bad Content-Length: ") + error.what());
      return false;
    }
  }
  // The count and the body start empty together, since Finish takes received_ as the number of
  // bytes kept.
  received_ = 0;
  r.body.clear();
  return true;
}

bool THTTPGetThread::TakeBody(std::string_view bytes) {
  const int64_t cap = request_.maxBodyBytes;
  // With a cap of 1000 and 900 bytes kept, a chunk of 300 adds 100 and marks the page truncated. A
  // body of exactly 1000 is not truncated, and a cap of 0 means no limit.
  if (cap > 0 && received_ + static_cast<int64_t>(bytes.size()) > cap) {
    // A page past its cap is analysed as far as it came; nothing more is fetched.
    const auto room = static_cast<size_t>(cap - received_);
    result_.body.append(bytes.substr(0, room));
    received_ += static_cast<int64_t>(room);
    result_.truncated = true;
    return false;
  }
  result_.body.append(bytes);
  received_ += static_cast<int64_t>(bytes.size());
  return true;
}

void THTTPGetThread::Finish(const HttpOutcome& given) {
  PageResult& r = result_;
  r.hostNote = given.note;
  // Stopping at the head was wanted here, so it is no failure, unless the fetch was cancelled.
  if (r.notAccepted && !given.Cancelled()) {
    r.received = true;
    return;
  }
  // A URL that could not be split was cancelled before its start; this outcome names the real
  // cause instead.
  const HttpOutcome outcome =
      crackUrl_.Valid ? given : HttpOutcome{3, "the URL cannot be split", TransferFailure::Other};
  // A page shorter than announced, or cut at its cap, is analysed with what arrived.
  const bool cutShortPage =
      (outcome.CutShort() || (r.truncated && !outcome.Cancelled())) && received_ > 0;
  // A cut page with at least one byte passes without a failure; with none it fails for the
  // transfer's own reason.
  if (!outcome.Ok() && !cutShortPage) Fail(outcome.failure, outcome.code, outcome.message);
  const bool arrived = outcome.Ok() || cutShortPage;
  if (arrived && received_ == 0) Fail(TransferFailure::Other, 0, "the response has no body");
  // A failure noted at the head keeps this false too, even when the outcome is good.
  r.received = arrived && r.failure == TransferFailure::None;
}

}  // namespace trawlix
