#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "imaging/image_formats.h"
#include "imaging/image_header.h"
#include "platform/clock.h"
#include "platform/partial_file.h"
#include "platform/sha256.h"
#include "transport/crack_url.h"
#include "transport/http_transfer.h"
#include "transport/image_facts.h"
#include "transport/job_source.h"
#include "transport/page_fetcher.h"
#include "transport/transfer_pool.h"

namespace trawlix {

// The job's values a download needs, fixed when it starts.
struct ImageJobValues {
  bool reuseCache = false;
  bool sizeFilter = false;
  int32_t minSize = 0;          // bytes, inclusive
  int32_t maxSize = 0;          // bytes, inclusive
  std::string agent{};          // the User-Agent the pages are asked with
  std::string caFile{};         // a CA bundle trusted besides the system's
  int32_t stallSeconds = 60;    // a download that receives nothing this long fails
  int32_t connectSeconds = 30;  // a connection that is not made this soon fails
  int64_t maxBytes = 0;         // an image larger than this fails; 0: no cap
  ImageTypeSet wantedTypes{};   // what an untyped image's content must show
  PixelLimits pixelLimits{};    // an image whose header shows a size outside is not kept
  std::shared_ptr<const HostManners> manners{};  // headers, robots.txt, pace, speed
};

// One image to fetch: its facts (its URL, the page sent as the Referer, the file it wants),
// which try it is, and its whole answer when that was had already (a rendered page's
// request: no transfer is made).
struct ImageRequest {
  ImageFacts image;
  int32_t attempt = 1;
  std::shared_ptr<const PageResult> fetched{};
};

// The server asked to come back later (429 or 503 with Retry-After).
struct RetryLater {
  ImageRequest request;
  int32_t seconds = 0;  // at most 120
};

// How one image download ended.
enum class ImageOutcome : uint8_t {
  Complete,         // the whole image is there, still under its temporary name
  RefusedBySize,    // its byte size is outside the job's range
  RefusedByPixels,  // its header shows a pixel size outside the job's limits
  RefusedByType,    // an untyped image whose content is no wanted kind
  RetryLater,       // the server asked to come back later
  Failed,           // see ImageFailure
  WriteFailed,      // the file could not be made or written
  Stopped,          // its owner aborted it
  KeptOut,          // robots.txt kept it out
};

// Why an image failed.
enum class ImageFailure : uint8_t {
  None,
  HttpStatus,  // an answer other than 200
  NotAnImage,  // a content type without "image"
  BadLength,   // a Content-Length that is no number
  TooLarge,    // past the job's cap
  Empty,       // no bytes
  Incomplete,  // fewer bytes than announced
  BadUrl,      // the URL cannot be split
  Transfer,    // the transfer failed: see TransferFailure
};

// What one download run hands back, once: how it ended and, when complete, the file.
struct TImageDownloadResult {
  ImageOutcome Outcome = ImageOutcome::Failed;
  ImageFailure Failure = ImageFailure::None;
  TransferFailure Transfer = TransferFailure::None;
  int32_t ContentLength = 0;
  int32_t StatusCode = 0;
  std::string Head;
  std::string ContentType;
  int64_t TotalReceived = 0;
  std::string ErrorMsg;            // why it failed, as a person reads it
  int32_t RetryAfterSeconds = -1;  // RetryLater: the server asked to come back after this long
  std::string FirstBytes;          // the body's first bytes, to tell an untyped image's kind
  const ImageFormat* Detected = nullptr;  // the kind an untyped image turned out to be
  std::optional<PixelSize> Pixels;        // as its header tells
  std::string Sha256;                     // of a complete body, lower-case hex
  PartialFile File;
};

// Downloads one image URL as a transfer of the transport thread: status 200 only, a content
// type containing "image", the job's size range, not empty. The body is written under a
// temporary name; a download that fails, is rejected, is aborted or ends shorter than
// announced leaves no file. Its slot is freed (release store) however it ends, before its
// result is handed back.
class TImageDownloadThread {
 public:
  struct Events {
    std::function<void(const std::string& progressText)> showProgress;
    std::function<void(const std::shared_ptr<TImageDownloadResult>& result)> finished;
  };

  TImageDownloadThread(ImageRequest request, int32_t slot, std::atomic<int32_t>& slotFlag,
                       ImageJobValues job, JobSource& source);
  TImageDownloadThread(const TImageDownloadThread&) = delete;
  TImageDownloadThread& operator=(const TImageDownloadThread&) = delete;
  ~TImageDownloadThread() noexcept;

  // Starts the run; the events are queued to the thread of context, never waited for.
  void Resume(QObject& context, Events events);
  // Ends the run as failed at once; its partial file is removed.
  void Abort() noexcept;
  void WaitFor() noexcept;

  const ImageRequest& Request() const { return request_; }

 private:
  void Finish(const HttpOutcome& outcome, QObject& context, const Events& events);
  // The run over an answer had already, on the calling thread.
  void TakeFetched(QObject& context);
  bool TakeHead(const HttpHead& head);
  bool TakeBody(std::string_view bytes, QObject& context, const Events& events);
  // Ends the run from a callback: false, for the callback to return.
  bool Decide(ImageOutcome outcome, ImageFailure failure = ImageFailure::None,
              std::string text = {});
  std::string ProgressText() const;

  TCrackUrl crackUrl_;
  ImageRequest request_;
  int32_t slot_;
  std::atomic<int32_t>& slotFlag_;
  ImageJobValues job_;
  JobSource& source_;
  bool hasContentLength_ = false;
  std::shared_ptr<HttpTransfer> transfer_;
  TImageDownloadResult result_;  // the run's own until it hands it back
  bool decided_ = false;         // a callback has said how the run ends
  bool pixelFiltered_ = false;   // its pixel size is outside the job's limits
  bool looselyTyped_ = false;    // no Content-Type, or octet-stream: its bytes decide
  PixelSizeReader header_;
  Sha256 contentHash_;
  Events events_;
  SteadyClock clock_;
  uint64_t lastProgressMs_ = 0;
};

// The name of the image format the first bytes of a file show ("jpg", "png", "svg", ...);
// empty when they show none.
std::string_view SniffImageType(std::string_view firstBytes);
// Whether the extension of path names format (jpg and jpeg both name JPEG).
bool NamesFormat(const std::string& path, const ImageFormat& format);
// path with the extension of type in place of the one it has (or added when it has none).
std::string WithExtension(const std::string& path, std::string_view type);

// The image downloads under way, on the main thread. Each fetches its image and hands back
// how it ended (a complete one with its bytes, a refusal, a failure) to the bound callbacks
// there; naming and keeping the file is the receiver's.
class TImageDownloads {
 public:
  // Images from the HTTP transport's thread, or from a job's own source.
  explicit TImageDownloads(TransferPool& pool);
  explicit TImageDownloads(JobSource& source);
  TImageDownloads(const TImageDownloads&) = delete;
  TImageDownloads& operator=(const TImageDownloads&) = delete;
  ~TImageDownloads();

  // slotFlag must already be 1; the download sets it to 0 when it ends.
  void Start(ImageRequest request, int32_t slot, std::atomic<int32_t>& slotFlag,
             ImageJobValues job);
  // Ends every running download, removing its partial file and freeing its slot.
  void AbortAll();
  size_t Running() const { return running_.size(); }
  // The bytes of every image body received so far, kept or not.
  int64_t BytesReceived() const { return bytesReceived_; }

  std::function<void(const std::string& progressText)> OnProgress;
  // A download that is complete: its facts (the download's filled in), its bytes still under
  // their temporary name, and the kind its bytes show when that decided (an untyped image's,
  // or bytes of another kind than its name says). What becomes of it is the receiver's:
  // a file it does not commit is removed when this returns.
  std::function<void(const ImageFacts& image, PartialFile& file, const ImageFormat* detected)>
      OnComplete;
  // A download that failed, with the status or the transfer's message.
  std::function<void(const ImageFacts& image, const std::string& why)> OnFailed;
  // An answer that is no image (its Content-Type says a page, a text): a failure too, told
  // apart for the image's outcome.
  std::function<void(const ImageFacts& image, const std::string& why)> OnNotAnImage;
  // An image robots.txt kept out, and how.
  std::function<void(const ImageFacts& image, const std::string& why)> OnKeptOut;
  // A download the job's filters refused (type, size, pixel size), with the values.
  std::function<void(const ImageFacts& image, const ImageEnd& end)> OnRefused;
  // A download that could not write its file (the job folder went away or is full).
  std::function<void(const ImageFacts& image, const std::string& why)> OnWriteFailed;
  // A download the server asked to come back for later.
  std::function<void(const RetryLater& retry)> OnRetryLater;
  // Called after a download has ended and been cleaned up, kept or not.
  std::function<void()> OnFinished;

 private:
  void Finished(uint64_t id, const std::shared_ptr<TImageDownloadResult>& result);

  std::unique_ptr<JobSource> ownSource_;
  JobSource& source_;
  std::map<uint64_t, std::unique_ptr<TImageDownloadThread>> running_;
  uint64_t nextId_ = 0;
  int64_t bytesReceived_ = 0;
  std::unique_ptr<QObject> context_;
};

}  // namespace trawlix
