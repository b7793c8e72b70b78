#include "transport/image_download.h"

#include <unistd.h>

#include <exception>

#include "platform/errors.h"
#include "platform/int_conv.h"
#include "platform/main_thread.h"

namespace trawlix {
namespace {

// Progress of one download reaches the window at most this often, plus the final figure.
constexpr uint64_t kProgressIntervalMs = 100;

void Post(QObject& context, const std::function<void()>& call) {
  if (call) PostTo(context, call);
}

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
         std::to_string(TotalReceived) + " of " + std::to_string(ContentLength) + " bytes)";
}

bool TImageDownloadThread::TakeHead(const HttpHead& head) {
  Head = head.raw;
  StatusCode = head.statusCode;
  if (StatusCode != 200) return false;
  const auto contentType = head.Header("Content-Type");
  if (!contentType) return false;
  ContentType = *contentType;
  if (ContentType.find("image") == std::string::npos) return false;
  const auto contentLength = head.Header("Content-Length");
  hasContentLength_ = contentLength.has_value();
  try {
    ContentLength = hasContentLength_ ? StrToInt(*contentLength) : 0;
  } catch (const TrawlixError&) {
    return false;
  }
  if (job_.sizeFilter && ContentLength != 0 &&
      (ContentLength < job_.minSize || ContentLength > job_.maxSize)) {
    return false;
  }
  if (transfer_.Cancelled()) return false;
  TotalReceived = 0;
  fileCreated_ = file_.Open(fileName_);
  return fileCreated_;
}

bool TImageDownloadThread::TakeBody(std::string_view bytes, QObject& context,
                                    const Events& events) {
  if (!file_.Write(bytes)) return false;
  TotalReceived += static_cast<int64_t>(bytes.size());
  // Without an announced length the range holds for the bytes themselves.
  if (job_.sizeFilter && ContentLength == 0 && TotalReceived > job_.maxSize) return false;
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
  bool success = false;
  try {
    HttpRequest request;
    request.url = url_;
    request.reuseCache = job_.reuseCache;
    transfer_.onHead = [this](const HttpHead& head) { return TakeHead(head); };
    transfer_.onBody = [this, &context, &events](std::string_view bytes) {
      return TakeBody(bytes, context, events);
    };
    const bool received = crackUrl_.Valid && transfer_.Perform(request).Ok();
    if (received && fileCreated_) {
      if (events.showProgress) {
        PostTo(context, [show = events.showProgress, text = ProgressText()] { show(text); });
      }
      const bool stored = file_.Close();
      const bool complete = !hasContentLength_ || TotalReceived == ContentLength;
      const bool inRange = !job_.sizeFilter || ContentLength != 0 ||
                           (TotalReceived >= job_.minSize && TotalReceived <= job_.maxSize);
      success = stored && complete && inRange;
    }
  } catch (const std::exception&) {
    success = false;
  }
  if (fileCreated_ && !success) {
    file_.Close();
    ::unlink(fileName_.c_str());
  }
  Success = success;
  slotFlag_.store(0, std::memory_order_release);
  if (success && events.addToList) {
    PostTo(context, [add = events.addToList, saved = SavedImage{fileName_, url_}] { add(saved); });
  }
  Post(context, events.finished);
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
  events.addToList = [this](const SavedImage& saved) {
    if (OnSaved) OnSaved(saved);
  };
  events.finished = [this, id] { Finished(id); };
  TImageDownloadThread& started = *download;
  running_.emplace(id, std::move(download));
  started.Resume(*context_, std::move(events));
}

void TImageDownloads::Finished(uint64_t id) {
  const auto found = running_.find(id);
  if (found == running_.end()) return;  // aborted meanwhile
  found->second->WaitFor();
  running_.erase(found);
  if (OnFinished) OnFinished();
}

void TImageDownloads::AbortAll() {
  for (auto& [id, download] : running_) download->Abort();
  for (auto& [id, download] : running_) download->WaitFor();
  running_.clear();
}

}  // namespace trawlix
