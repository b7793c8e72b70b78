#include "transport/image_download.h"

#include <exception>

#include "platform/errors.h"
#include "platform/int_conv.h"
#include "platform/main_thread.h"

namespace trawlix {
namespace {

// Progress of one download reaches the window at most this often, plus the final figure.
constexpr uint64_t kProgressIntervalMs = 100;
// What is kept of a body's start to tell its kind.
constexpr size_t kSniffBytes = 64;
// An image the pixel filter rejects is cut off when more than this is still to come; the
// rest is read (and the connection kept) otherwise.
constexpr int64_t kCutOffBytes = int64_t{64} * 1024;

// "404 Not Found" from the head's status line (the number alone where it has no reason).
std::string StatusText(const HttpHead& head) {
  const std::string_view raw = head.raw;
  const std::string_view line = raw.substr(0, raw.find('\r'));
  const size_t blank = line.find(' ');
  return blank == std::string_view::npos ? std::to_string(head.statusCode)
                                         : std::string(line.substr(blank + 1));
}

}  // namespace

std::string_view SniffImageType(std::string_view bytes) {
  const auto starts = [&](std::string_view magic) { return bytes.starts_with(magic); };
  if (starts("\xFF\xD8\xFF")) return "jpg";
  if (starts("\x89PNG\r\n\x1A\n")) return "png";
  if (starts("GIF87a") || starts("GIF89a")) return "gif";
  if (starts("BM")) return "bmp";
  if (bytes.size() >= 12 && starts("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
  if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp" &&
      (bytes.substr(8, 4) == "avif" || bytes.substr(8, 4) == "avis")) {
    return "avif";
  }
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return "tif";
  if (starts(std::string_view("\0\0\1\0", 4))) return "ico";
  if (starts("#define")) return "xbm";
  // SVG is text: an XML declaration, a comment or the element itself comes first.
  const size_t begin = bytes.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (begin != std::string_view::npos &&
      (bytes.substr(begin).starts_with("<svg") || bytes.substr(begin).starts_with("<?xml") ||
       bytes.substr(begin).starts_with("<!--"))) {
    return "svg";
  }
  return {};
}

std::string WithExtension(const std::string& path, std::string_view type) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? path.substr(0, dot) : path) + "." + std::string(type);
}

TImageDownloadThread::TImageDownloadThread(ImageRequest image, int32_t slot,
                                           std::atomic<int32_t>& slotFlag, ImageJobValues job,
                                           TransferPool& pool)
    : image_(std::move(image)),
      slot_(slot),
      slotFlag_(slotFlag),
      job_(std::move(job)),
      pool_(pool) {
  // An URL that cannot be split leaves empty components; the run then fails.
  crackUrl_.Crack(image_.url);
}

TImageDownloadThread::~TImageDownloadThread() noexcept {
  Abort();
  WaitFor();
}

void TImageDownloadThread::Resume(QObject& context, Events events) {
  HttpRequest request;
  request.url = image_.url;
  request.referer = image_.page;
  request.agent = job_.agent;
  request.reuseCache = job_.reuseCache;
  request.caFile = job_.caFile;
  request.stallSeconds = job_.stallSeconds;
  request.connectTimeOutSeconds = job_.connectSeconds;
  transfer_ = std::make_shared<HttpTransfer>(std::move(request));
  transfer_->onHead = [this](const HttpHead& head) { return TakeHead(head); };
  // The events live with the run: the transport thread reads them, nothing copies them.
  events_ = std::move(events);
  transfer_->onBody = [this, &context](std::string_view bytes) {
    return TakeBody(bytes, context, events_);
  };
  transfer_->onDone = [this, &context](const HttpOutcome& outcome) {
    Finish(outcome, context, events_);
  };
  if (!crackUrl_.Valid) transfer_->Cancel();
  pool_.Start(transfer_);
}

void TImageDownloadThread::Abort() noexcept {
  if (transfer_) transfer_->Cancel();
}

void TImageDownloadThread::WaitFor() noexcept {
  if (transfer_) transfer_->WaitDone();
}

std::string TImageDownloadThread::ProgressText() const {
  return "Thread " + std::to_string(slot_) + " Received " + image_.url + " (" +
         std::to_string(result_.TotalReceived) + " of " + std::to_string(result_.ContentLength) +
         " bytes)";
}

bool TImageDownloadThread::TakeHead(const HttpHead& head) {
  TImageDownloadResult& r = result_;
  r.Head = head.raw;
  r.StatusCode = head.statusCode;
  if (r.StatusCode != 200) {
    r.ErrorMsg = StatusText(head);
    r.RetryAfterSeconds = RetryAfter(head).value_or(-1);
    return false;
  }
  const auto contentType = head.Header("Content-Type");
  r.ContentType = contentType.value_or("");
  if (r.ContentType.find("image") == std::string::npos) {
    r.ErrorMsg = "not an image (" + (contentType ? r.ContentType : "no Content-Type") + ")";
    return false;
  }
  const auto contentLength = head.Header("Content-Length");
  hasContentLength_ = contentLength.has_value();
  try {
    r.ContentLength = hasContentLength_ ? StrToInt(*contentLength) : 0;
  } catch (const TrawlixError&) {
    r.ErrorMsg = "bad Content-Length: " + *contentLength;
    return false;
  }
  // Outside the size range: filtered, not failed.
  if (job_.maxBytes > 0 && r.ContentLength > job_.maxBytes) {
    r.ErrorMsg = "larger than " + std::to_string(job_.maxBytes >> 20) + " MB";
    return false;
  }
  if (job_.sizeFilter && r.ContentLength != 0 &&
      (r.ContentLength < job_.minSize || r.ContentLength > job_.maxSize)) {
    return false;
  }
  if (transfer_->Cancelled()) return false;
  r.TotalReceived = 0;
  if (!r.File.Create(image_.fileName)) {
    r.ErrorMsg = "unable to write to file " + image_.fileName;
    r.WriteFailed = true;
    return false;
  }
  return true;
}

bool TImageDownloadThread::TakeBody(std::string_view bytes, QObject& context,
                                    const Events& events) {
  TImageDownloadResult& r = result_;
  if (!r.File.Write(bytes)) {
    r.ErrorMsg = "unable to write to file " + image_.fileName;
    r.WriteFailed = true;
    return false;
  }
  if (r.FirstBytes.size() < kSniffBytes) {
    r.FirstBytes.append(bytes.substr(0, kSniffBytes - r.FirstBytes.size()));
  }
  r.TotalReceived += static_cast<int64_t>(bytes.size());
  contentHash_.Add(bytes);
  if (!header_.Decided() && header_.Feed(bytes)) {
    r.Pixels = header_.Size();
    if (r.Pixels && job_.pixelLimits.Active() && !job_.pixelLimits.Allows(*r.Pixels)) {
      // Filtered, not failed. Unless little remains, the rest is not worth fetching.
      r.PixelFiltered = true;
      if (!hasContentLength_ || r.ContentLength - r.TotalReceived > kCutOffBytes) return false;
    }
  }
  if (job_.maxBytes > 0 && r.TotalReceived > job_.maxBytes) {
    r.ErrorMsg = "larger than " + std::to_string(job_.maxBytes >> 20) + " MB";
    return false;
  }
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

void TImageDownloadThread::Finish(const HttpOutcome& outcome, QObject& context,
                                  const Events& events) {
  TImageDownloadResult& r = result_;
  try {
    if (!crackUrl_.Valid) {
      r.ErrorMsg = "the URL cannot be split";
    } else if (outcome.Ok() && r.File.IsOpen()) {
      if (events.showProgress) {
        PostTo(context, [show = events.showProgress, text = ProgressText()] { show(text); });
      }
      const bool complete = !hasContentLength_ || r.TotalReceived == r.ContentLength;
      const bool inRange = !job_.sizeFilter || r.ContentLength != 0 ||
                           (r.TotalReceived >= job_.minSize && r.TotalReceived <= job_.maxSize);
      r.Success = complete && inRange && r.TotalReceived > 0 && !r.PixelFiltered;
      if (r.TotalReceived == 0) r.ErrorMsg = "the image is empty";
      if (r.Success && image_.untyped) {
        // Kept only when its content is a wanted kind: filtered otherwise, not failed.
        std::string_view type = SniffImageType(r.FirstBytes);
        if (type.empty() && r.ContentType.find("svg") != std::string::npos) type = "svg";
        const std::string wanted = "," + job_.wantedTypes + ",";
        r.Success =
            !type.empty() && wanted.find("," + std::string(type) + ",") != std::string::npos;
        if (r.Success) r.DetectedType = type;
      }
      if (r.Success) r.Sha256 = contentHash_.HexDigest();
    } else if (!outcome.Ok() && r.ErrorMsg.empty() && !outcome.cancelled &&
               outcome.message != "the transfer was stopped by its receiver") {
      r.ErrorMsg = outcome.message;
    }
  } catch (const std::exception& error) {
    r.Success = false;
    r.ErrorMsg = error.what();
  }
  if (outcome.cancelled) r.ErrorMsg.clear();  // aborted: nothing to report
  if (!r.Success) r.File.Discard();
  auto handedBack = std::make_shared<TImageDownloadResult>(std::move(r));
  slotFlag_.store(0, std::memory_order_release);
  if (events.finished) {
    PostTo(context, [finished = events.finished, handedBack] { finished(handedBack); });
  }
}

TImageDownloads::TImageDownloads(TransferPool& pool)
    : pool_(pool), context_(std::make_unique<QObject>()) {}

TImageDownloads::~TImageDownloads() {
  AbortAll();
  context_.reset();  // drops what the downloads queued for us
}

void TImageDownloads::Start(ImageRequest image, int32_t slot, std::atomic<int32_t>& slotFlag,
                            ImageJobValues job) {
  const uint64_t id = nextId_++;
  auto download = std::make_unique<TImageDownloadThread>(std::move(image), slot, slotFlag,
                                                         std::move(job), pool_);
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
  const ImageRequest image = found->second->Image();
  running_.erase(found);
  bytesReceived_ += result->TotalReceived;
  SavedImage saved{.fileName = image.fileName,
                   .url = image.url,
                   .page = image.page,
                   .contentType = result->ContentType,
                   .bytes = result->TotalReceived,
                   .sha256 = result->Sha256,
                   .pixels = result->Pixels};
  if (result->Success && !result->DetectedType.empty()) {
    saved.fileName = WithExtension(saved.fileName, result->DetectedType);
  }
  if (result->Success && AlreadyKept && AlreadyKept(saved)) {
    // The same content is kept already: this copy is dropped below.
  } else if (result->Success) {
    if (Commit(*result, saved.fileName)) {
      if (OnSaved) OnSaved(saved);
    } else if (OnFailed) {
      OnFailed(image.url, "unable to save it as " + image.fileName);
    }
  } else if (result->RetryAfterSeconds >= 0 && OnRetryLater) {
    OnRetryLater({image, result->RetryAfterSeconds});
  } else if (result->WriteFailed && OnWriteFailed) {
    OnWriteFailed(result->ErrorMsg);
  } else if (!result->ErrorMsg.empty() && OnFailed) {
    OnFailed(image.url, result->ErrorMsg);
  }
  result->File.Discard();
  if (OnFinished) OnFinished();
}

void TImageDownloads::AbortAll() {
  for (auto& [id, download] : running_) download->Abort();
  for (auto& [id, download] : running_) download->WaitFor();
  running_.clear();
}

}  // namespace trawlix
