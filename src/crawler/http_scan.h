#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crawler/link_extractor.h"
#include "crawler/url_queue.h"
#include "jobs/publicvar.h"
#include "platform/clock.h"
#include "platform/output_file.h"
#include "platform/prompter.h"
#include "platform/scope_guard.h"
#include "transport/crack_url.h"
#include "transport/page_fetcher.h"

namespace trawlix {

// The stylesheets one page fetches at most, those it imports included.
inline constexpr int32_t kMaxStylesheetsPerPage = 32;
// The frames one page fetches at most, its frames' frames included.
inline constexpr int32_t kMaxFramesPerPage = 32;

class THttpScan;

// A page that could not be had, as the crawler reports it.
struct PageFailure {
  enum class Kind : uint8_t {
    TimedOut,    // past the crawler's deadline: reported when it passes, then the fetch ends
    Status,      // an answer other than 200
    Transfer,    // no answer, or one that could not be used
    KeptOut,     // robots.txt disallows it, or closed its host: never asked for
    Unreadable,  // an answer that is not what was asked for (an image search's malformed JSON)
  };
  Kind kind = Kind::Transfer;
  std::string url{};
  int32_t status = 0;      // Status: the answer's status
  uint32_t errorCode = 0;  // Transfer: the transport's code (0 where the answer was wrong)
  TransferFailure transfer = TransferFailure::None;
  std::string text{};  // Transfer, Unreadable: what went wrong, for people
};

// The URL text of an error as the crawler's users have always read it: "timeout : " and
// the URL for a time-out, the URL alone otherwise.
std::string ErrorUrlText(const PageFailure& failure);

using TOnLinkFound = std::function<void(THttpScan& sender, TLinkFound& link)>;
using TOnUpdatedStats =
    std::function<void(THttpScan& sender, int32_t InQueue, int32_t Downloading, int32_t ToAnalyze,
                       int32_t Done, int32_t Retries, int32_t Errors)>;
using TOnWorking = std::function<void(THttpScan& sender, bool Working_)>;
using TScanOnError = std::function<void(THttpScan& sender, const PageFailure& failure)>;

// The crawler: fetches pages through its fetcher, at most ConcurrentDownloads at once,
// hands each received page to the link extraction, and goes on until nothing is queued,
// fetched or waiting to be analysed. Everything runs on the main thread, in steps driven
// by a 300 ms timer and by the end of each fetch.
class THttpScan final : private TLinkSink {
 public:
  // The crawler keeps its own copy of the job.
  THttpScan(const Tjobinfo& job, std::unique_ptr<PageFetcher> fetcher, Prompter& prompter,
            const MonotonicClock& clock);
  THttpScan(const THttpScan&) = delete;
  THttpScan& operator=(const THttpScan&) = delete;
  ~THttpScan() override;

  // Begins a crawl at url, or at StartingUrl when url is empty. Refusals are shown and give
  // false. Throws TrawlixError "Cannot create <folder>" when the job folder cannot be made;
  // the crawl has started by then and goes on.
  bool Start(const std::string& url = "");
  void Stop() { StopRequested_ = true; }
  // Stop at once, ending every fetch, report nothing more, and end the application as soon
  // as the event loop turns.
  void Shutdown();
  // One crawl step; the timer calls it.
  void Step();
  // Unbinds every event: a crawler that is being replaced reports nothing more.
  void Detach();

  bool Working() const { return Working_; }
  bool StopRequested() const override { return StopRequested_; }
  bool InStep() const { return stepGuard_.Inside(); }
  // The results file could not be written; the crawl was stopped.
  bool ResultsFileFailed() const { return ResultsFailed_; }
  const TUrlInQueue& Queue() const { return Queue_; }
  // Page fetches under way.
  size_t Fetching() const { return inFlight_.size(); }
  const Tjobinfo& Job() const { return job_; }
  // Writes what robots.txt kept out to the results file, with its own type.
  void RecordKeptOut(const std::string& url);
  // The results file stays open after the crawl, for what the job's downloads have to say,
  // until CloseResults.
  bool KeepsResultsOpen = false;
  void CloseResults();

  int32_t TimeOut() const { return TimeOut_; }
  void SetTimeOut(int32_t seconds) { TimeOut_ = seconds; }
  int32_t DepthSearchLevel() const { return extractor_.DepthSearchLevel; }
  void SetDepthSearchLevel(int32_t level);
  int32_t ConcurrentDownloads() const { return ConcurrentDownloads_; }
  void SetConcurrentDownloads(int32_t count);
  bool StayOnSite() const { return extractor_.StayOnSite; }
  void SetStayOnSite(bool stay) { extractor_.StayOnSite = stay; }

  std::string FileOfResults;
  // Start makes the job's folder (a dry run makes none).
  bool MakesJobFolder = true;
  // Pages (not stylesheets, not frames) are asked to be rendered as well.
  bool RenderPages = false;
  std::string Agent = "Internet Explorer";
  // The job's headers, robots.txt, pace and speed, for every page and render.
  std::shared_ptr<const HostManners> Manners;
  // The job obeys robots.txt; its manners carry it to the transport, which asks and obeys.
  bool SeekRobotsTxt = false;
  std::string StartingUrl;
  int32_t Retries = 3;

  TOnLinkFound OnLinkFound;
  // An image link a rule of the job refused: which rule.
  std::function<void(THttpScan& sender, const TLinkFound& link, ImageEnd::Rule rule)>
      OnImageLinkRefused;
  TOnUpdatedStats OnUpdatedStats;
  TOnWorking OnWorking;
  TScanOnError OnError;
  // Something about a page the user should know that is no failure (a page cut at its cap).
  std::function<void(THttpScan& sender, const std::string& url, const std::string& text)> OnNotice;
  // Ends the application after Shutdown; QCoreApplication::quit unless set.
  std::function<void()> OnTerminateApplication;

 private:
  // A page being fetched: what the crawler knows of it, and when it is late.
  struct InFlight {
    TUrlQueueEntry entry;
    uint64_t deadlineMs = 0;
    bool cancelled = false;  // its fetch was asked to end (a stop, its deadline)
  };
  // A page fetched and not yet handled.
  struct Received {
    TUrlQueueEntry entry;
    PageResult result;
  };

  void SetWorking(bool working);
  void Dispatch();
  bool UpdateStats();
  void CheckDeadlines();
  void FetchEnded(FetchId id, PageResult& result);
  // A result page of the job's image search described as data.
  void HandleEngineAnswer(const TUrlQueueEntry& entry, const PageResult& result);
  void HandleResult(const TUrlQueueEntry& entry, const PageResult& result);
  void Report(const PageFailure& failure);
  void CancelFetches();
  void StepSoon();

  // TLinkSink
  void LinkFound(TLinkFound& link) override;
  void ImageLinkRefused(const TLinkFound& link, ImageEnd::Rule rule) override;
  bool ResultsOpen() const override { return ResultsOpen_; }
  void WriteResultLine(const std::string& line) override;
  void Follow(const std::string& url, int32_t level, int32_t countArea) override;
  void FollowStylesheet(const std::string& url, int32_t level, bool imagesWanted) override;
  void FollowFrame(const std::string& url, int32_t level, bool imagesWanted) override;
  // One more of what a page may fetch a count of (its stylesheets, its frames), left shares
  // over the page's tree; false, and a notice, when none is left.
  bool TakeFromPageCount(std::shared_ptr<int32_t>& left, int32_t count, const std::string& url,
                         const char* what);
  // The page once more, as its next try, not before notBeforeMs.
  void Requeue(const TUrlQueueEntry& entry, uint64_t notBeforeMs);
  bool Yield() override;
  void StepOnce();

  const Tjobinfo job_;
  std::unique_ptr<PageFetcher> fetcher_;
  Prompter& prompter_;
  const MonotonicClock& clock_;
  ReentryGuard stepGuard_;
  bool StopRequested_ = false;
  bool Working_ = false;
  bool stepAgain_ = false;  // a fetch ended during a step
  bool shuttingDown_ = false;
  int32_t TimeOut_ = 300;
  int32_t ConcurrentDownloads_ = 5;
  OutputFile ResultsFile_;
  bool ResultsOpen_ = false;
  bool ResultsFailed_ = false;
  TUrlInQueue Queue_;
  TCrackUrl StartSplitter_;
  std::map<FetchId, InFlight> inFlight_;
  std::string analysing_;  // the page whose links are being followed now
  // The stylesheets the page being analysed (or the page of the stylesheet being analysed)
  // may still fetch.
  std::shared_ptr<int32_t> sheetsLeft_;
  std::shared_ptr<int32_t> framesLeft_;  // the same for frames
  std::deque<Received> received_;
  int32_t DoneCount_ = 0;
  int32_t ErrorCount_ = 0;
  int32_t RetryCount_ = 0;
  std::array<int32_t, 6> LastStats_{};
  uint64_t lastYieldMs_ = 0;
  TLinkExtractor extractor_;
  // The job's manners for an image search's result pages: an API's calls, which its own
  // usage rules govern, not robots.txt (Wikimedia's disallows the /w/ its API is under).
  std::shared_ptr<const HostManners> apiManners_;
  QObject context_;
  QTimer Timer_;
};

}  // namespace trawlix
