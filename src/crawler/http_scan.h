#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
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
#include "transport/http_get.h"

namespace trawlix {

class THttpScan;

using TOnLinkFound = std::function<void(THttpScan& sender, TLinkFound& link)>;
using TOnUpdatedStats =
    std::function<void(THttpScan& sender, int32_t InQueue, int32_t Downloading, int32_t ToAnalyze,
                       int32_t Done, int32_t Retries, int32_t Errors)>;
using TOnPageReceived =
    std::function<void(THttpScan& sender, const std::string& HostName, const std::string& Url,
                       const std::string& Head, const std::string& Body)>;
using TOnLog = std::function<void(THttpScan& sender, const std::string& LogMessage)>;
using TOnWorking = std::function<void(THttpScan& sender, bool Working_)>;
using TScanOnError = std::function<void(THttpScan& sender, const std::string& Url,
                                        uint32_t ErrorCode, const std::string& ErrorMsg)>;

// The crawler: fetches pages through ConcurrentDownloads fetch components, hands each
// received page to the link extraction, and goes on until nothing is queued, fetched
// or waiting to be analysed. Everything runs on the main thread, in steps driven by a
// 300 ms timer and by the end of each fetch.
class THttpScan final : private TLinkSink {
 public:
  THttpScan(TPublicVar& shared, Prompter& prompter, const MonotonicClock& clock);
  THttpScan(const THttpScan&) = delete;
  THttpScan& operator=(const THttpScan&) = delete;
  ~THttpScan() override;

  // Begins a crawl at url, or at StartingUrl when url is empty. Refusals are shown and give
  // false. Throws TrawlixError "Cannot create <folder>" when the job folder cannot be made;
  // the crawl has started by then and goes on.
  bool Start(const std::string& url = "");
  void Stop() { StopRequested_ = true; }
  // Stop, and end the application in the fourth step from now.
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
  const std::vector<std::unique_ptr<TMFHttpGet>>& Getters() const { return Getters_; }

  int32_t TimeOut() const { return TimeOut_; }
  void SetTimeOut(int32_t seconds) { TimeOut_ = seconds; }
  int32_t DepthSearchLevel() const { return extractor_.DepthSearchLevel; }
  void SetDepthSearchLevel(int32_t level);
  int32_t ConcurrentDownloads() const { return ConcurrentDownloads_; }
  void SetConcurrentDownloads(int32_t count);
  bool StayOnSite() const { return extractor_.StayOnSite; }
  void SetStayOnSite(bool stay) { extractor_.StayOnSite = stay; }

  std::string FileOfResults;
  bool LeavesFirst = false;
  bool ReuseCache = false;  // stored only: pages are always fetched fresh
  std::string UserName;
  std::string Password;
  std::string Agent = "Internet Explorer";
  std::string Referer;
  bool SeekRobotsTxt = false;
  std::string StartingUrl;
  int32_t HttpPort = 80;
  int32_t Retries = 3;

  TOnLinkFound OnLinkFound;
  TOnUpdatedStats OnUpdatedStats;
  TOnPageReceived OnPageReceived;
  TOnLog OnLog;  // never raised
  TOnWorking OnWorking;
  TScanOnError OnError;
  // Something about a page the user should know that is no failure (a page cut at its cap).
  std::function<void(THttpScan& sender, const std::string& url, const std::string& text)> OnNotice;
  // Ends the application at the end of the shutdown sequence; QCoreApplication::quit
  // unless set.
  std::function<void()> OnTerminateApplication;

 private:
  void SetWorking(bool working);
  void Dispatch(TMFHttpGet& getter);
  void DispatchAll();
  bool UpdateStats();
  void HandleGetter(TMFHttpGet& getter);
  void HandleResult(TMFHttpGet& getter);
  void StepSoon();

  // TLinkSink
  void LinkFound(TLinkFound& link) override;
  bool ResultsOpen() const override { return ResultsOpen_; }
  void WriteResultLine(const std::string& line) override;
  void Follow(const std::string& url, int32_t level, int32_t countArea) override;
  void FollowStylesheet(const std::string& url, int32_t level, bool imagesWanted) override;
  // The fetch of getter once more, as its next try, not before notBeforeMs.
  void Requeue(const TMFHttpGet& getter, uint64_t notBeforeMs);
  bool Yield() override;
  void StepOnce();

  TPublicVar& shared_;
  Prompter& prompter_;
  const MonotonicClock& clock_;
  ReentryGuard stepGuard_;
  bool StopRequested_ = false;
  bool Working_ = false;
  bool stepAgain_ = false;  // a fetch ended during a step
  int32_t ShutdownCount_ = 0;
  int32_t TimeOut_ = 300;
  int32_t ConcurrentDownloads_ = 5;
  OutputFile ResultsFile_;
  bool ResultsOpen_ = false;
  bool ResultsFailed_ = false;
  TUrlInQueue Queue_;
  TCrackUrl StartSplitter_;
  std::vector<std::unique_ptr<TMFHttpGet>> Getters_;
  int32_t DoneCount_ = 0;
  int32_t ErrorCount_ = 0;
  int32_t RetryCount_ = 0;
  std::array<int32_t, 6> LastStats_{};
  uint64_t lastYieldMs_ = 0;
  TLinkExtractor extractor_;
  QObject context_;
  QTimer Timer_;
};

}  // namespace trawlix
