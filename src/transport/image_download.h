#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/partial_file.h"
#include "platform/sha256.h"
#include "transport/crack_url.h"
#include "transport/http_transfer.h"
#include "transport/image_header.h"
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
  std::string wantedTypes{};    // the wanted type names, comma-separated (untyped images)
  PixelLimits pixelLimits{};    // an image whose header shows a size outside is not kept
};

// One image to fetch: where from, the page that linked it (sent as the Referer), and the
// file it becomes.
struct ImageRequest {
  std::string url;
  std::string page{};
  std::string fileName{};  // full path
  int32_t attempt = 1;     // the how-manyth try of this image
  // The URL names no image type: the content must show a wanted one, and the file gets
  // its extension.
  bool untyped = false;
};

// A file that was downloaded completely, and what is known of it.
struct SavedImage {
  std::string fileName;  // full path
  std::string url;
  std::string page{};         // the page or stylesheet that linked it
  std::string contentType{};  // as the server said
  int64_t bytes = 0;
  std::string sha256{};  // of the content, in lower-case hex
  std::optional<PixelSize> pixels{};
};

// The server asked to come back later (429 or 503 with Retry-After).
struct RetryLater {
  ImageRequest image;
  int32_t seconds = 0;  // at most 120
};

// What one download run hands back, once: how the answer looked and, when it succeeded,
// the complete file, still under its temporary name.
struct TImageDownloadResult {
  bool Success = false;
  int32_t ContentLength = 0;
  int32_t StatusCode = 0;
  std::string Head;
  std::string ContentType;
  int64_t TotalReceived = 0;
  std::string ErrorMsg;             // why it failed; empty when it succeeded
  int32_t RetryAfterSeconds = -1;   // >= 0: the server asked to come back after this long
  std::string FirstBytes;           // the body's first bytes, to tell an untyped image's kind
  std::string DetectedType;         // the kind an untyped image turned out to be
  bool WriteFailed = false;         // the file could not be made or written
  std::optional<PixelSize> Pixels;  // as its header tells
  bool PixelFiltered = false;       // its pixel size is outside the job's limits
  std::string Sha256;               // of a complete body, lower-case hex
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

  TImageDownloadThread(ImageRequest image, int32_t slot, std::atomic<int32_t>& slotFlag,
                       ImageJobValues job, TransferPool& pool);
  TImageDownloadThread(const TImageDownloadThread&) = delete;
  TImageDownloadThread& operator=(const TImageDownloadThread&) = delete;
  ~TImageDownloadThread() noexcept;

  // Starts the run; the events are queued to the thread of context, never waited for.
  void Resume(QObject& context, Events events);
  // Ends the run as failed at once; its partial file is removed.
  void Abort() noexcept;
  void WaitFor() noexcept;

  const ImageRequest& Image() const { return image_; }

 private:
  void Finish(const HttpOutcome& outcome, QObject& context, const Events& events);
  bool TakeHead(const HttpHead& head);
  bool TakeBody(std::string_view bytes, QObject& context, const Events& events);
  std::string ProgressText() const;

  TCrackUrl crackUrl_;
  ImageRequest image_;
  int32_t slot_;
  std::atomic<int32_t>& slotFlag_;
  ImageJobValues job_;
  TransferPool& pool_;
  bool hasContentLength_ = false;
  std::shared_ptr<HttpTransfer> transfer_;
  TImageDownloadResult result_;  // the run's own until it hands it back
  PixelSizeReader header_;
  Sha256 contentHash_;
  Events events_;
  SteadyClock clock_;
  uint64_t lastProgressMs_ = 0;
};

// The image type the first bytes of a file show ("jpg", "png", ...; "svg" for SVG text);
// empty when they show none.
std::string_view SniffImageType(std::string_view firstBytes);
// path with the extension of type in place of the one it has (or added when it has none).
std::string WithExtension(const std::string& path, std::string_view type);

// The image downloads under way, on the main thread. Progress texts and saved files are
// handed to the bound callbacks there.
class TImageDownloads {
 public:
  explicit TImageDownloads(TransferPool& pool);
  TImageDownloads(const TImageDownloads&) = delete;
  TImageDownloads& operator=(const TImageDownloads&) = delete;
  ~TImageDownloads();

  // slotFlag must already be 1; the download sets it to 0 when it ends.
  void Start(ImageRequest image, int32_t slot, std::atomic<int32_t>& slotFlag, ImageJobValues job);
  // Ends every running download, removing its partial file and freeing its slot.
  void AbortAll();
  size_t Running() const { return running_.size(); }
  // The bytes of every image body received so far, kept or not.
  int64_t BytesReceived() const { return bytesReceived_; }

  std::function<void(const std::string& progressText)> OnProgress;
  std::function<void(const SavedImage& saved)> OnSaved;
  // A download that failed or was refused, with the status or the transfer's message.
  std::function<void(const std::string& url, const std::string& why)> OnFailed;
  // A download that could not write its file (the job folder went away or is full).
  std::function<void(const std::string& why)> OnWriteFailed;
  // A download the server asked to come back for later.
  std::function<void(const RetryLater& retry)> OnRetryLater;
  // A complete download whose content is kept already (as another file): true drops it.
  std::function<bool(const SavedImage& image)> AlreadyKept;
  // Called after a download has ended and been cleaned up, saved or not.
  std::function<void()> OnFinished;
  // Another full path for a download whose name was taken meanwhile (by another program
  // or run); empty gives the download up. Without it a taken name gives it up.
  std::function<std::string(const std::string& takenPath)> OnNameTaken;

 private:
  void Finished(uint64_t id, const std::shared_ptr<TImageDownloadResult>& result);
  // Gives a complete download its name; false when no name could be had.
  bool Commit(TImageDownloadResult& result, std::string& path);

  TransferPool& pool_;
  std::map<uint64_t, std::unique_ptr<TImageDownloadThread>> running_;
  uint64_t nextId_ = 0;
  int64_t bytesReceived_ = 0;
  std::unique_ptr<QObject> context_;
};

}  // namespace trawlix
