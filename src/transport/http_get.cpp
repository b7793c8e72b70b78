#include "transport/http_get.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <exception>

namespace trawlix {

TMFHttpGet::TMFHttpGet(Prompter& prompter, const MonotonicClock& clock, TransferPool& pool)
    : prompter_(prompter), clock_(clock), pool_(pool), context_(std::make_unique<QObject>()) {
  state_ = GETHTTP_WAITING;
}

TMFHttpGet::~TMFHttpGet() {
  thread_.reset();   // terminates, kills and joins a fetch still running
  context_.reset();  // then drops its completion, still queued
}

void TMFHttpGet::StartGet(TMFHttpGetRequest kind) {
  if (!CrackUrl.Valid) return;
  state_ = GETHTTP_GETTING;
  Request = kind;
  if (busy_) return;
  ConnectTimeOut = clock_.NowMs() + static_cast<uint64_t>(static_cast<int64_t>(TimeOut) * 1000);
  busy_ = true;
  thread_ = std::make_unique<THTTPGetThread>(CrackUrl, pool_);
  thread_->CaFile = CaFile;
  thread_->MaxBodyBytes = MaxBodyBytes;
  thread_->Agent = Agent;
  thread_->FileName = FileName;
  thread_->Referer = Referer;
  thread_->ReuseCache = ReuseCache;
  thread_->OnFileError = [this](const std::string& text) {
    prompter_.Message(Prompter::Kind::Error, text);
  };
  thread_->Resume(*context_, [this](TFetchResult& result) { FetchDone(result); });
  if (Wait) {
    while (busy_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

void TMFHttpGet::KillGet() {
  if (!busy_) {
    prompter_.Message(Prompter::Kind::Error, "KillGet on unassigned thread : " + CrackUrl.Url());
    return;
  }
  state_ = GETHTTP_KILLING;
  thread_->Terminate();
  thread_->Kill();
}

void TMFHttpGet::FetchDone(TFetchResult& result) {
  // The run has ended: joining makes the thread's end ours too.
  std::unique_ptr<THTTPGetThread> thread = std::move(thread_);
  thread->WaitFor();
  try {
    if (result.Success) {
      statusCode_ = result.StatusCode;
      if (!thread->FileName.empty()) {
        if (OnFileComplete) OnFileComplete(*this, thread->FileName, result.ContentLength);
      } else {
        head_ = std::move(result.Head);
        finalUrl_ = std::move(result.FinalUrl);
        truncated_ = result.Truncated;
        body_ = std::move(result.Body);
        if (OnHeadComplete) OnHeadComplete(*this, head_, result.ContentType, result.ContentLength);
        if (OnDataComplete) OnDataComplete(*this, body_);
      }
      state_ = GETHTTP_OK;
    } else {
      errorCode_ = result.ErrorCode;
      if (!result.ErrorMsg.empty()) errorMsg_ = std::move(result.ErrorMsg);
      state_ = GETHTTP_ERROR;
    }
  } catch (const std::exception& error) {
    // An event handler failed: this runs from the event loop, so nothing may escape.
    state_ = GETHTTP_ERROR;
    prompter_.StandardError(error.what());
  }
  busy_ = false;
  if (OnFetchEnded) OnFetchEnded(*this);
}

}  // namespace trawlix
