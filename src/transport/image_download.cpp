#include "transport/image_download.h"

#include <exception>

#include "platform/errors.h"
#include "platform/int_conv.h"
#include "platform/main_thread.h"

namespace trawlix {
namespace {

// Progress of one download reaches the window at most this often, plus the final figure.
constexpr uint64_t kProgressIntervalMs = 100;

}  // namespace

TImageDownloadThread::TImageDownloadThread(std::string url, std::string fileName, int32_t slot,
                                           std::atomic<int32_t>& slotFlag, ImageJobValues job)
    : url_(std::move(url)),
      fileName_(std::move(fileName)),
      slot_(slot),
      slotFlag_(slotFlag),
      job_(job) {
  // An URL that cannot be split leaves empty components; the run then fails.
  crackUrl_.Crack(url_);
}

TImageDownloadThread::~TImageDownloadThread() noexcept {
  Abort();
  WaitFor();
}

void TImageDownloadThread::Resume(QObject& context, Events events) {
  worker_ = std::thread([this, &context, events = std::move(events)] { Execute(context, events); });
}

void TImageDownloadThread::Abort() noexcept { transfer_.Cancel(); }

void TImageDownloadThread::WaitFor() noexcept {
  if (worker_.joinable()) worker_.join();
}

std::string TImageDownloadThread::ProgressText() const {
  return "Thread " + std::to_string(slot_) + " Received " + url_ + " (" +
         std::to_string(result_.TotalReceived) + " of " + std::to_string(result_.ContentLength) +
         " bytes)";
}

bool TImageDownloadThread::TakeHead(const HttpHead& head) {
  TImageDownloadResult& r = result_;
  r.Head = head.raw;
  r.StatusCode = head.statusCode;
  if (r.StatusCode != 200) return false;
  const auto contentType = head.Header("Content-Type");
  if (!contentType) return false;
  r.ContentType = *contentType;
  if (r.ContentType.find("image") == std::string::npos) return false;
  const auto contentLength = head.Header("Content-Length");
  hasContentLength_ = contentLength.has_value();
  try {
    r.ContentLength = hasContentLength_ ? StrToInt(*contentLength) : 0;
  } catch (const TrawlixError&) {
    return false;
  }
  if (job_.sizeFilter && r.ContentLength != 0 &&
      (r.ContentLength < job_.minSize || r.ContentLength > job_.maxSize)) {
    return false;
  }
  if (transfer_.Cancelled()) return false;
  r.TotalReceived = 0;
  if (!r.File.Create(fileName_)) {
    r.ErrorMsg = "unable to write to file " + fileName_;
    return false;
  }
  return true;
}

bool TImageDownloadThread::TakeBody(std::string_view bytes, QObject& context,
                                    const Events& events) {
  TImageDownloadResult& r = result_;
  if (!r.File.Write(bytes)) {
    r.ErrorMsg = "unable to write to file " + fileName_;
    return false;
  }
  r.TotalReceived += static_cast<int64_t>(bytes.size());
  // Without an announced length the range holds for the bytes themselves.
  if (job_.sizeFilter && r.ContentLength == 0 && r.TotalReceived > job_.maxSize) return false;
  const uint64_t now = clock_.NowMs();
  if (lastProgressMs_ == 0 || now - lastProgressMs_ >= kProgressIntervalMs) {
    lastProgressMs_ = now;
    if (events.showProgress) {
      PostTo(context, [show = events.showProgress, text = ProgressText()] { show(text); });
    }
  }
  return true;
}

void TImageDownloadThread::Execute(QObject& context, const Events& events) {
  TImageDownloadResult& r = result_;
  try {
    HttpRequest request;
    request.url = url_;
    request.reuseCache = job_.reuseCache;
    transfer_.onHead = [this](const HttpHead& head) { return TakeHead(head); };
    transfer_.onBody = [this, &context, &events](std::string_view bytes) {
      return TakeBody(bytes, context, events);
    };
    const HttpOutcome outcome =
        crackUrl_.Valid ? transfer_.Perform(request) : HttpOutcome{3, "the URL cannot be split"};
    if (outcome.Ok() && r.File.IsOpen()) {
      if (events.showProgress) {
        PostTo(context, [show = events.showProgress, text = ProgressText()] { show(text); });
      }
      const bool complete = !hasContentLength_ || r.TotalReceived == r.ContentLength;
      const bool inRange = !job_.sizeFilter || r.ContentLength != 0 ||
                           (r.TotalReceived >= job_.minSize && r.TotalReceived <= job_.maxSize);
      r.Success = complete && inRange;
    } else if (!outcome.Ok() && r.ErrorMsg.empty()) {
      r.ErrorMsg = outcome.message;
    }
  } catch (const std::exception& error) {
    r.Success = false;
    r.ErrorMsg = error.what();
  }
  if (!r.Success) r.File.Discard();
  auto handedBack = std::make_shared<TImageDownloadResult>(std::move(r));
  slotFlag_.store(0, std::memory_order_release);
  if (events.finished) {
    PostTo(context, [finished = events.finished, handedBack] { finished(handedBack); });
  }
}

TImageDownloads::TImageDownloads() : context_(std::make_unique<QObject>()) {}

TImageDownloads::~TImageDownloads() {
  AbortAll();
  context_.reset();  // drops what the downloads queued for us
}

void TImageDownloads::Start(std::string url, std::string fileName, int32_t slot,
                            std::atomic<int32_t>& slotFlag, ImageJobValues job) {
  const uint64_t id = nextId_++;
  auto download = std::make_unique<TImageDownloadThread>(std::move(url), std::move(fileName), slot,
                                                         slotFlag, job);
  TImageDownloadThread::Events events;
  events.showProgress = [this](const std::string& text) {
    if (OnProgress) OnProgress(text);
  };
  events.finished = [this, id](const std::shared_ptr<TImageDownloadResult>& result) {
    Finished(id, result);
  };
  TImageDownloadThread& started = *download;
  running_.emplace(id, std::move(download));
  started.Resume(*context_, std::move(events));
}

bool TImageDownloads::Commit(TImageDownloadResult& result, std::string& path) {
  // A name taken meanwhile gets another; a few tries are plenty.
  for (int attempt = 0; attempt < 16 && !path.empty(); ++attempt) {
    switch (result.File.CommitAs(path)) {
      case PartialFile::Commit::Done:
        return true;
      case PartialFile::Commit::Failed:
        return false;
      case PartialFile::Commit::NameTaken:
        path = OnNameTaken ? OnNameTaken(path) : std::string();
        break;
    }
  }
  return false;
}

void TImageDownloads::Finished(uint64_t id, const std::shared_ptr<TImageDownloadResult>& result) {
  const auto found = running_.find(id);
  if (found == running_.end()) return;  // aborted meanwhile; the result removes its file
  found->second->WaitFor();
  SavedImage saved{found->second->FileName(), found->second->Url()};
  running_.erase(found);
  if (result->Success && Commit(*result, saved.fileName) && OnSaved) OnSaved(saved);
  result->File.Discard();
  if (OnFinished) OnFinished();
}

void TImageDownloads::AbortAll() {
  for (auto& [id, download] : running_) download->Abort();
  for (auto& [id, download] : running_) download->WaitFor();
  running_.clear();
}

}  // namespace trawlix
