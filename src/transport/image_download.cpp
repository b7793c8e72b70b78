/*
 * Turns an image request into a checked temporary file or a refusal with its reason, and reports
 * the ending on the thread of a Qt object. Start registers a run and resumes it; its transfer then
 * calls TakeHead, TakeBody and Finish on the transport thread, while an answer already at hand
 * takes the same steps on the caller's thread. These steps share one result, in which Decide keeps
 * the first verdict. Finish settles what is still open, frees the slot and queues the result;
 * Finished then drops the run and calls the callback that fits.
 */
#include "transport/image_download.h"

#include <exception>

#include "platform/errors.h"
#include "platform/int_conv.h"
#include "platform/main_thread.h"
#include "platform/text.h"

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
  // The text after the first blank is kept: "HTTP/1.1 404 Not Found" gives "404 Not Found". A line
  // without a blank falls back to the parsed number.
  const size_t blank = line.find(' ');
  return blank == std::string_view::npos ? std::to_string(head.statusCode)
                                         : std::string(line.substr(blank + 1));
}

}  // namespace

std::string_view SniffImageType(std::string_view bytes) {
  const ImageFormat* format = SniffImageFormat(bytes);
  return format != nullptr ? format->name : std::string_view();
}

bool NamesFormat(const std::string& path, const ImageFormat& format) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "shots.v2/cat" has no extension, so it names
  // no format.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const ImageFormat* named = FormatByExtension(std::string_view(path).substr(dot + 1));
  return named != nullptr && SameFormat(*named, format);
}

std::string WithExtension(const std::string& path, std::string_view type) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // After a slash, a name that starts with its only dot counts as having no extension: with type
  // "png", "out/cat.jpeg" becomes "out/cat.png", but "out/.jpg" becomes "out/.jpg.png".
  const bool hasExtension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? path.substr(0, dot) : path) + "." + std::string(type);
}

namespace {

std::string SizeText(PixelSize size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// What decided a refusal, as the user reads it beside the rule.
std::string BytesRefusal(int64_t bytes, const ImageJobValues& job) {
  return std::to_string(bytes) + " bytes, outside " + std::to_string(job.minSize) + "-" +
         std::to_string(job.maxSize);
}
std::string PixelsRefusal(PixelSize size, const PixelLimits& limits) {
  const auto side = [](PixelSize limit) {
    // A limit of 0x0 stands for no limit on that side, so a refusal can read "40x30, outside
    // 100x100 to any".
    return limit.width == 0 && limit.height == 0 ? std::string("any") : SizeText(limit);
  };
  return SizeText(size) + ", outside " + side(limits.minimum) + " to " + side(limits.maximum);
}
std::string TypeRefusal(const ImageFormat* format) {
  return format == nullptr ? "its content is no image"
                           : "its content is " + std::string(format->name);
}

}  // namespace

// slotFlag and source are kept as references, so both must outlive the run. The URL is split from
// request_, since the parameter has been moved from by then.
TImageDownloadThread::TImageDownloadThread(ImageRequest request, int32_t slot,
                                           std::atomic<int32_t>& slotFlag, ImageJobValues job,
                                           JobSource& source)
    : request_(std::move(request)),
      slot_(slot),
      slotFlag_(slotFlag),
      job_(std::move(job)),
      source_(source) {
  // An URL that cannot be split leaves empty components; the run then fails.
  crackUrl_.Crack(request_.image.url);
}

// The transfer's callbacks hold a plain pointer to this run, so it must not go away before onDone
// has returned. Destroying it from inside one of those callbacks would wait for itself.
TImageDownloadThread::~TImageDownloadThread() noexcept {
  Abort();
  WaitFor();
}

void TImageDownloadThread::Resume(QObject& context, Events events) {
  // An answer at hand needs no transfer: transfer_ stays null, and the run has ended by the time
  // Resume returns.
  if (request_.fetched) {
    events_ = std::move(events);
    return TakeFetched(context);
  }
  HttpRequest request;
  request.url = request_.image.url;
  request.referer = request_.image.page;
  request.agent = job_.agent;
  request.reuseCache = job_.reuseCache;
  request.caFile = job_.caFile;
  // Silence and connecting are limited, but totalSeconds stays 0: a large image that keeps
  // arriving slowly is not cut off for its duration.
  request.stallSeconds = job_.stallSeconds;
  request.connectTimeOutSeconds = job_.connectSeconds;
  request.manners = job_.manners;
  transfer_ = std::make_shared<HttpTransfer>(std::move(request));
  // The callbacks are set before StartTransfer, because from then on the transport thread may call
  // them.
  transfer_->onHead = [this](const HttpHead& head) { return TakeHead(head); };
  // The events live with the run: the transport thread reads them, nothing copies them.
  events_ = std::move(events);
  transfer_->onBody = [this, &context](std::string_view bytes) {
    return TakeBody(bytes, context, events_);
  };
  transfer_->onDone = [this, &context](const HttpOutcome& outcome) {
    Finish(outcome, context, events_);
  };
  // Cancelling before the start lets a bad URL end through onDone like other runs, so its slot is
  // freed and its result handed back. Finish looks at the URL before the cancellation and so
  // reports BadUrl, not Stopped.
  if (!crackUrl_.Valid) transfer_->Cancel();
  source_.StartTransfer(transfer_);
}

void TImageDownloadThread::TakeFetched(QObject& context) {
  // The same steps as a transfer's callbacks, over the bytes at hand; the result is posted
  // to context as a transfer's would be.
  const PageResult& fetched = *request_.fetched;
  HttpHead head{.raw = fetched.head, .statusCode = fetched.statusCode, .url = request_.image.url};
  if (crackUrl_.Valid && TakeHead(head)) {
    const std::string_view body = fetched.body;
    constexpr size_t kPiece = size_t{64} * 1024;
    // Pieces of 64 KiB let TakeBody refuse early, as with a transfer: 200000 bytes go in as three
    // pieces of 65536 and one of 3392.
    for (size_t at = 0; at < body.size(); at += kPiece) {
      if (!TakeBody(body.substr(at, kPiece), context, events_)) break;
    }
  }
  // The default outcome counts as a success. If TakeHead or TakeBody has already refused the
  // answer, Decide keeps that verdict whatever branch Finish takes.
  Finish(HttpOutcome{}, context, events_);
}

void TImageDownloadThread::Abort() noexcept {
  // Without a transfer (before Resume, or with an answer at hand) this does nothing.
  if (transfer_) transfer_->Cancel();
}

void TImageDownloadThread::WaitFor() noexcept {
  if (transfer_) transfer_->WaitDone();
}

// Reads result_, so it must be called before Finish moves that away. Without an announced length
// the total is shown as 0.
std::string TImageDownloadThread::ProgressText() const {
  return "Thread " + std::to_string(slot_) + " Received " + request_.image.url + " (" +
         std::to_string(result_.TotalReceived) + " of " + std::to_string(result_.ContentLength) +
         " bytes)";
}

// The first verdict wins, so the general failure Finish sees after a callback stopped the transfer
// does not hide the real reason. A caller that must overrule it resets decided_ first.
bool TImageDownloadThread::Decide(ImageOutcome outcome, ImageFailure failure, std::string text) {
  if (!decided_) {
    decided_ = true;
    result_.Outcome = outcome;
    result_.Failure = failure;
    result_.ErrorMsg = std::move(text);
  }
  return false;
}

bool TImageDownloadThread::TakeHead(const HttpHead& head) {
  TImageDownloadResult& r = result_;
  r.Head = head.raw;
  r.StatusCode = head.statusCode;
  if (r.StatusCode != 200) {
    // -1 means the server named no wait. A 429 asking for 30 seconds becomes RetryLater with 30; a
    // 404 becomes Failed with its status text.
    r.RetryAfterSeconds = RetryAfter(head).value_or(-1);
    return Decide(r.RetryAfterSeconds >= 0 ? ImageOutcome::RetryLater : ImageOutcome::Failed,
                  ImageFailure::HttpStatus, StatusText(head));
  }
  const auto contentType = head.Header("Content-Type");
  r.ContentType = contentType.value_or("");
  // A server that types loosely (no type, or bytes of any kind): the first bytes decide.
  looselyTyped_ = !contentType ||
                  FoldedAscii(TrimBlanks(r.ContentType)).starts_with("application/octet-stream") ||
                  FoldedAscii(TrimBlanks(r.ContentType)).starts_with("binary/octet-stream");
  if (r.ContentType.find("image") == std::string::npos && !looselyTyped_) {
    return Decide(ImageOutcome::Failed, ImageFailure::NotAnImage,
                  "not an image (" + (contentType ? r.ContentType : "no Content-Type") + ")");
  }
  const auto contentLength = head.Header("Content-Length");
  hasContentLength_ = contentLength.has_value();
  try {
    // 0 also stands for "not announced", which is why the range checks skip it and
    // hasContentLength_ is kept beside it. An announced 0 ends as an empty image.
    r.ContentLength = hasContentLength_ ? StrToInt(*contentLength) : 0;
  } catch (const TrawlixError&) {
    return Decide(ImageOutcome::Failed, ImageFailure::BadLength,
                  "bad Content-Length: " + *contentLength);
  }
  // Judged on the announced length first, to spare the download; TakeBody checks the cap again on
  // what really arrives. The shift gives whole MB: a cap of 52428800 reads "larger than 50 MB".
  if (job_.maxBytes > 0 && r.ContentLength > job_.maxBytes) {
    return Decide(ImageOutcome::Failed, ImageFailure::TooLarge,
                  "larger than " + std::to_string(job_.maxBytes >> 20) + " MB");
  }
  if (job_.sizeFilter && r.ContentLength != 0 &&
      (r.ContentLength < job_.minSize || r.ContentLength > job_.maxSize)) {
    return Decide(ImageOutcome::RefusedBySize, ImageFailure::None,
                  BytesRefusal(r.ContentLength, job_));
  }
  // A run already cancelled creates no file. transfer_ is null when the answer was at hand.
  if (transfer_ && transfer_->Cancelled()) return Decide(ImageOutcome::Stopped);
  r.TotalReceived = 0;
  // Comes after the checks of the head, so an answer refused there leaves nothing on disk. The
  // file being open later tells Finish that the head was accepted.
  if (!r.File.Create(request_.image.path)) {
    return Decide(ImageOutcome::WriteFailed, ImageFailure::None,
                  "unable to write to file " + request_.image.path);
  }
  return true;
}

bool TImageDownloadThread::TakeBody(std::string_view bytes, QObject& context,
                                    const Events& events) {
  TImageDownloadResult& r = result_;
  if (!r.File.Write(bytes)) {
    return Decide(ImageOutcome::WriteFailed, ImageFailure::None,
                  "unable to write to file " + request_.image.path);
  }
  // The start may be spread over several pieces: after a first piece of 10 bytes, the next gives
  // at most 54.
  if (r.FirstBytes.size() < kSniffBytes) {
    r.FirstBytes.append(bytes.substr(0, kSniffBytes - r.FirstBytes.size()));
  }
  r.TotalReceived += static_cast<int64_t>(bytes.size());
  contentHash_.Add(bytes);
  // A body shorter than 64 bytes never gets here; Finish judges its kind instead.
  if (looselyTyped_ && r.FirstBytes.size() >= kSniffBytes) {
    // Its bytes show whether it is an image of a wanted kind: if not, nothing more is read.
    const ImageFormat* format = SniffImageFormat(r.FirstBytes);
    if (format == nullptr || !job_.wantedTypes.Wants(*format)) {
      return Decide(ImageOutcome::RefusedByType, ImageFailure::None, TypeRefusal(format));
    }
  }
  // The reader is fed until it has decided, so the pixel size is judged once. A header that yields
  // no size leaves Pixels empty and is not filtered.
  if (!header_.Decided() && header_.Feed(bytes)) {
    r.Pixels = header_.Size();
    if (r.Pixels && job_.pixelLimits.Active() && !job_.pixelLimits.Allows(*r.Pixels)) {
      // Unless little remains, the rest is not worth fetching.
      pixelFiltered_ = true;
      // With 65536 bytes received of 500000, 434464 are still to come and the transfer is cut. Of
      // 100000 only 34464 remain, so they are read and Finish refuses the image through
      // pixelFiltered_.
      if (!hasContentLength_ || r.ContentLength - r.TotalReceived > kCutOffBytes) {
        return Decide(ImageOutcome::RefusedByPixels, ImageFailure::None,
                      PixelsRefusal(*r.Pixels, job_.pixelLimits));
      }
    }
  }
  if (job_.maxBytes > 0 && r.TotalReceived > job_.maxBytes) {
    return Decide(ImageOutcome::Failed, ImageFailure::TooLarge,
                  "larger than " + std::to_string(job_.maxBytes >> 20) + " MB");
  }
  // Without an announced length the range holds for the bytes themselves.
  if (job_.sizeFilter && r.ContentLength == 0 && r.TotalReceived > job_.maxSize) {
    // Only the upper end can be judged while bytes still arrive; Finish checks the lower one.
    return Decide(ImageOutcome::RefusedBySize, ImageFailure::None,
                  "more than " + std::to_string(job_.maxSize) + " bytes");
  }
  const uint64_t now = clock_.NowMs();
  // 0 means nothing has been shown yet, so the first piece reports at once.
  if (lastProgressMs_ == 0 || now - lastProgressMs_ >= kProgressIntervalMs) {
    lastProgressMs_ = now;
    if (events.showProgress) {
      // The queued call owns copies of the callback and the text, because the run may be gone when
      // it is made.
      PostTo(context, [show = events.showProgress, text = ProgressText()] { show(text); });
    }
  }
  return true;
}

void TImageDownloadThread::Finish(const HttpOutcome& outcome, QObject& context,
                                  const Events& events) {
  TImageDownloadResult& r = result_;
  r.Transfer = outcome.failure;
  try {
    // The order of these branches matters: the URL comes before the cancellation, since Resume
    // cancels the transfer of a bad URL itself, and the content is judged only after the transfer
    // has ended well.
    if (!crackUrl_.Valid) {
      Decide(ImageOutcome::Failed, ImageFailure::BadUrl, "the URL cannot be split");
    } else if (outcome.Cancelled()) {
      decided_ = false;  // aborted: nothing to report, whatever was said before
      Decide(ImageOutcome::Stopped);
    } else if (outcome.failure == TransferFailure::KeptOut) {
      Decide(ImageOutcome::KeptOut, ImageFailure::Transfer, outcome.message);
    } else if (!outcome.Ok()) {
      Decide(ImageOutcome::Failed, ImageFailure::Transfer, outcome.message);
    } else if (!r.File.IsOpen() || r.TotalReceived == 0) {
      Decide(ImageOutcome::Failed, ImageFailure::Empty, "the image is empty");
    } else {
      if (events.showProgress) {
        // The final figure is sent whatever the interval, so the display does not stop at an older
        // count.
        PostTo(context, [show = events.showProgress, text = ProgressText()] { show(text); });
      }
      // Differs in either direction: 4200 bytes of an announced 5000 fail, and so would 5100.
      if (hasContentLength_ && r.TotalReceived != r.ContentLength) {
        Decide(ImageOutcome::Failed, ImageFailure::Incomplete,
               "received " + std::to_string(r.TotalReceived) + " of " +
                   std::to_string(r.ContentLength) + " bytes");
      } else if (job_.sizeFilter && r.ContentLength == 0 &&
                 (r.TotalReceived < job_.minSize || r.TotalReceived > job_.maxSize)) {
        Decide(ImageOutcome::RefusedBySize, ImageFailure::None,
               BytesRefusal(r.TotalReceived, job_));
      } else if (pixelFiltered_) {
        // Pixels has a value here, because TakeBody sets pixelFiltered_ only after reading one.
        Decide(ImageOutcome::RefusedByPixels, ImageFailure::None,
               PixelsRefusal(*r.Pixels, job_.pixelLimits));
      } else if (request_.image.untyped || looselyTyped_) {
        // Kept only when its content is a wanted kind.
        const ImageFormat* format = SniffImageFormat(r.FirstBytes);
        // SVG is text, and its first 64 bytes may not show what it is; then the Content-Type is
        // taken at its word.
        if (format == nullptr && r.ContentType.find("svg") != std::string::npos) {
          format = &FormatOf(ImageType::Svg);
        }
        if (format != nullptr && job_.wantedTypes.Wants(*format)) r.Detected = format;
        if (r.Detected != nullptr) {
          Decide(ImageOutcome::Complete);
        } else {
          Decide(ImageOutcome::RefusedByType, ImageFailure::None, TypeRefusal(format));
        }
      } else {
        // Bytes of another kind than the name says: the file gets the extension of its bytes.
        r.Detected = SniffImageFormat(r.FirstBytes);
        // The wanted kinds are not asked about here, as the image came with a type. Detected may
        // be null when the bytes show no known kind, and the image is complete all the same.
        Decide(ImageOutcome::Complete);
      }
      if (r.Outcome == ImageOutcome::Complete) r.Sha256 = contentHash_.HexDigest();
    }
  } catch (const std::exception& error) {
    // An exception overrules an earlier verdict, so a run that broke off here is not handed back
    // as complete.
    decided_ = false;
    Decide(ImageOutcome::Failed, ImageFailure::Transfer, error.what());
  }
  if (r.Outcome != ImageOutcome::Complete) r.File.Discard();
  // r is moved from after this line; what follows must use handedBack.
  auto handedBack = std::make_shared<TImageDownloadResult>(std::move(r));
  // The release store makes the run's writes visible to a thread that reads the 0 with acquire.
  // The slot may be taken again before the result has been delivered.
  slotFlag_.store(0, std::memory_order_release);
  if (events.finished) {
    PostTo(context, [finished = events.finished, handedBack] { finished(handedBack); });
  }
}

// source_ refers to what ownSource_ holds, so ownSource_ must stay declared before it: members are
// initialised in the order of their declaration.
TImageDownloads::TImageDownloads(TransferPool& pool)
    : ownSource_(std::make_unique<HttpJobSource>(pool)),
      source_(*ownSource_),
      context_(std::make_unique<QObject>()) {}

TImageDownloads::TImageDownloads(JobSource& source)
    : source_(source), context_(std::make_unique<QObject>()) {}

TImageDownloads::~TImageDownloads() {
  // Runs post to context_ from the transport thread, so they must have ended before it is
  // destroyed.
  AbortAll();
  context_.reset();  // drops what the downloads queued for us
}

void TImageDownloads::Start(ImageRequest request, int32_t slot, std::atomic<int32_t>& slotFlag,
                            ImageJobValues job) {
  // Ids are not reused, so a result still queued from an aborted run cannot be matched to a later
  // one.
  const uint64_t id = nextId_++;
  auto download = std::make_unique<TImageDownloadThread>(std::move(request), slot, slotFlag,
                                                         std::move(job), source_);
  TImageDownloadThread::Events events;
  events.showProgress = [this](const std::string& text) {
    if (OnProgress) OnProgress(text);
  };
  events.finished = [this, id](const std::shared_ptr<TImageDownloadResult>& result) {
    Finished(id, result);
  };
  // The reference is taken first because the pointer moves into the map. The run is registered
  // before it starts, so Finished and AbortAll can find it.
  TImageDownloadThread& started = *download;
  running_.emplace(id, std::move(download));
  started.Resume(*context_, std::move(events));
}

void TImageDownloads::Finished(uint64_t id, const std::shared_ptr<TImageDownloadResult>& result) {
  const auto found = running_.find(id);
  if (found == running_.end()) return;  // aborted meanwhile; the result removes its file
  // The result is queued from inside onDone, which may still be returning on the transport thread;
  // the run can be erased only after that.
  found->second->WaitFor();
  // A copy, since erasing the run destroys the original.
  const ImageRequest request = found->second->Request();
  running_.erase(found);
  // Refused and failed images count too, as their bytes were received; runs dropped by AbortAll do
  // not.
  bytesReceived_ += result->TotalReceived;
  ImageFacts saved = request.image;
  saved.contentType = result->ContentType;
  saved.bytes = result->TotalReceived;
  saved.sha256 = result->Sha256;
  saved.pixels = result->Pixels;
  switch (result->Outcome) {
    case ImageOutcome::Complete:
      // The receiver must commit the file during this call; the Discard below removes one it left.
      if (OnComplete) OnComplete(saved, result->File, result->Detected);
      break;
    case ImageOutcome::RetryLater:
      // The request goes back with its attempt unchanged, so counting tries is up to the receiver.
      if (OnRetryLater) OnRetryLater({request, result->RetryAfterSeconds});
      break;
    case ImageOutcome::WriteFailed:
      if (OnWriteFailed) OnWriteFailed(saved, result->ErrorMsg);
      break;
    case ImageOutcome::Failed:
      if (result->Failure == ImageFailure::NotAnImage) {
        if (OnNotAnImage) OnNotAnImage(saved, result->ErrorMsg);
      } else if (OnFailed) {
        OnFailed(saved, result->ErrorMsg);
      }
      break;
    case ImageOutcome::KeptOut:
      if (OnKeptOut) OnKeptOut(saved, result->ErrorMsg);
      break;
    case ImageOutcome::RefusedBySize:
    case ImageOutcome::RefusedByPixels:
    case ImageOutcome::RefusedByType: {  // filtered: no name was taken
      const ImageEnd::Rule rule =
          result->Outcome == ImageOutcome::RefusedBySize     ? ImageEnd::Rule::Size
          : result->Outcome == ImageOutcome::RefusedByPixels ? ImageEnd::Rule::PixelSize
                                                             : ImageEnd::Rule::Type;
      if (OnRefused)
        OnRefused(saved,
                  {.kind = ImageEnd::Kind::Refused, .rule = rule, .detail = result->ErrorMsg});
      break;
    }
    // A stopped run gets no callback of its own, but OnFinished below is still called.
    case ImageOutcome::Stopped:
      break;
  }
  result->File.Discard();
  // Comes last, when the run has left running_, so Running() no longer counts it and its slot is
  // free.
  if (OnFinished) OnFinished();
}

void TImageDownloads::AbortAll() {
  // All are cancelled before the first wait, so they wind down together rather than one after
  // another.
  for (auto& [id, download] : running_) download->Abort();
  for (auto& [id, download] : running_) download->WaitFor();
  running_.clear();
}

}  // namespace trawlix
