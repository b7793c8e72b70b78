#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "crawler/http_scan.h"
#include "harvest/folder_records.h"
#include "harvest/image_dispatcher.h"
#include "harvest/image_record.h"
#include "jobs/publicvar.h"
#include "platform/clock.h"
#include "platform/prompter.h"
#include "render/browser_host.h"
#include "transport/cookie_jar.h"
#include "transport/image_download.h"
#include "transport/job_source.h"

namespace trawlix {

// Runs jobs the way the main window does, without any window: starts the crawler of an
// accepted job, counts what it finds, keeps the job within its page and image limits,
// stops it, and dispatches the found images to the download threads. The window and the
// command-line harvester are views bound to its callbacks.
class THarvest {
 public:
  // pool carries every fetch and download of the harvest; several harvests may share it, and
  // the browser that renders pages (none: pages are never rendered), and the records of the
  // job folders, which the process's harvests share (none: this harvest keeps its own).
  // The job's pages and images come from source, the HTTP transport over pool when none is
  // given.
  THarvest(TransferPool& pool, Prompter& prompter, const MonotonicClock& clock,
           BrowserHost* browsers = nullptr, TFolderRecords* records = nullptr,
           JobSource* source = nullptr);
  THarvest(const THarvest&) = delete;
  THarvest& operator=(const THarvest&) = delete;
  // Running downloads are aborted and their partial files removed.
  ~THarvest();

  // Add Job's first check: false, with the message, while a crawl works.
  bool MayAddJob();
  // Starts the job the dialog has just accepted; the harvest keeps its own copy of it.
  void StartAcceptedJob(const Tjobinfo& job);
  // Stop Job: asks the crawler to stop and keeps emptying the image queue until it has.
  void StopJob();
  // The close query's Yes during a crawl: the crawl ends at once, and the application with it.
  void Shutdown();
  // Ends every running download now, removing its partial file.
  void AbortDownloads() { downloads_.AbortAll(); }

  // The timers' handlers: stop retry (200 ms while stopping) and the dispatcher (300 ms).
  void Timer1Timer();
  void Timer2Timer();

  // The crawler's events.
  void HttpScanLinkFound(THttpScan& sender, TLinkFound& link);
  void HttpScanError(THttpScan& sender, const PageFailure& failure);
  void HttpScanWorking(THttpScan& sender, bool working);
  void HttpScanUpdatedStats(THttpScan& sender, int32_t inQueue, int32_t downloading,
                            int32_t toAnalyze, int32_t done, int32_t retries, int32_t errors);

  THttpScan* HttpScan() const { return HttpScan_.get(); }
  // The running job, or the last one.
  const Tjobinfo& Job() const { return job_; }
  // Links found in this job.
  int32_t UrlFound() const { return urlfound_; }
  // Crawling, waiting for another run to let go of the job folder, or for the browser the
  // crawl used to end.
  bool Working() const {
    return waitingForFolder_ || endingBrowser_ || (HttpScan_ && HttpScan_->Working());
  }
  bool WaitingForFolder() const { return waitingForFolder_; }
  // Nothing crawled, queued or downloading any more.
  bool Idle() const;
  int32_t imagefound() const { return imagefound_; }
  int32_t PagesDone() const { return pagesDone_; }
  // The pages of this job that looked built by their scripts and could not be rendered, and
  // why, in a sentence; empty when there were none.
  std::string RenderSummary() const;
  size_t SavedCount() const { return saved_; }
  // Images the job folder held already: recorded by an earlier job, or the same content.
  size_t AlreadyThereCount() const { return alreadyThere_; }
  // Pages and images that failed in this job.
  size_t FailedCount() const { return failed_; }
  // The cookies the job holds now (what it started with and what the sites set), as lines
  // of a cookies.txt.
  std::vector<std::string> CookieLines() const;
  // Pages and images of this job that robots.txt kept out; in words ("12 kept out by
  // robots.txt"), empty when there were none.
  size_t KeptOutCount() const { return keptOut_; }
  std::string KeptOutSummary() const;
  // The job could not do its work: its folder or its results file could not be made or
  // written.
  bool JobFailed() const;
  // Image bytes received since start-up, kept or not.
  int64_t ImageBytesReceived() const { return downloads_.BytesReceived(); }
  bool StopRetryActive() const { return Timer1_.isActive(); }
  const QTimer& Timer1() const { return Timer1_; }
  const QTimer& Timer2() const { return Timer2_; }
  // The images found and not yet given to a download.
  TImageQueue& ImageQueue() { return imagequeue_; }

  // Crawl options beyond the job record, for the command line and tests.
  std::string ResultsFile;
  int32_t PageTimeOut = 300;
  // Crawl only: the images a job would download go to OnWouldDownload, none is fetched.
  bool DryRun = false;
  std::function<void(const std::string& url)> OnWouldDownload;
  // Another run holds the job folder: fail at once instead of waiting for it.
  bool NoWait = false;
  // The file names handed out are remembered for a job alone, not since start-up: the jobs
  // of a batch are apart, whichever harvest runs them.
  bool NamesPerJob = false;

  // What the views show. Every callback is optional.
  std::function<void(const std::string& url)> OnShowUrl;           // edit_url
  std::function<void(const std::string& text)> OnRequestText;      // status panel 0
  std::function<void(const std::string& text)> OnStateText;        // status panel 1
  std::function<void(const std::array<std::string, 5>&)> OnStats;  // statistics panels
  std::function<void(bool working)> OnWorkingChanged;              // Add / Stop enabling
  std::function<void()> OnJobStarted;                              // empty the image list
  std::function<void(const ImageFacts& image)> OnImageSaved;       // a new list item
  // An image the folder holds already, listed as if just saved (once a job and file).
  std::function<void(const ImageFacts& image)> OnAlreadyThere;
  // How each image link of the job ended: saved, already there, the same content as a file
  // kept, refused by a rule (with its values) or failed; once a link, from the stage that
  // decided it.
  std::function<void(const ImageFacts& image, const ImageEnd& end)> OnImageEnded;
  std::function<void()> OnDownloadEnded;  // any download, saved or not
  // The job is over: its crawl, its downloads and its robots.txt questions have all ended.
  std::function<void()> OnJobOver;
  // A page or an image that failed, with the status or the transfer's message.
  std::function<void(const std::string& url, const std::string& why)> OnFailure;
  // Something about a page that is no failure (a page cut at its size cap).
  std::function<void(const std::string& url, const std::string& text)> OnNotice;
  // Number of images in the list; the count of saved images when not bound.
  std::function<size_t()> ListedImageCount;
  // Another run holds the job folder; this job waits for it.
  std::function<void(const std::string& folder)> OnWaitingForFolder;
  // Ends the application after a Shutdown; QCoreApplication::quit when not bound.
  std::function<void()> OnTerminateApplication;

 private:
  // An image is asked for this many times at most when its server says to wait.
  static constexpr int32_t kImageTries = 3;

  size_t Listed() const;
  // Saved now or found in the folder: what counts toward the image limit.
  size_t Kept() const { return saved_ + alreadyThere_; }
  // An image the record holds: its end told (already there, or the same content as that
  // file), counted, and listed when its file is still there.
  void AlreadyThere(const ImageFacts& held, ImageEnd::Kind end = ImageEnd::Kind::AlreadyThere);
  // Records a saved image; a record that cannot be written stops the job.
  void Record(ImageFacts entry);
  void Ended(const ImageFacts& image, const ImageEnd& end);
  // A failed image: counted and told as a failure, and its end told.
  void ImageFailed(const ImageFacts& image, const std::string& why);
  void Failed(const std::string& url, const std::string& why);
  void KeptOut(const std::string& url, const std::string& why);
  // A dry run's wanted image goes to OnWouldDownload once robots.txt lets a run fetch it.
  void WouldDownload(const std::string& url);
  // Ends the robots.txt questions still out; their answers are dropped.
  void EndRobotsChecks();
  // While no page is done, the first reason is why the start page failed.
  void NoteStartFailure(const std::string& why);
  void CannotWrite(const std::string& why);
  // The statistics panels' texts, as they are now.
  void PublishStats();
  // The image limit is reached: the crawl stops and the message is shown, once a job.
  void ReportImageLimit();
  void DispatchSoon();
  void RetireCrawler();
  // The crawl has ended: the browser is let go, and the end is told once it has gone.
  void CrawlEnded();
  // The crawl of the job, once its folder is the job's alone.
  void StartCrawl();
  void WaitForFolder();
  void TryTakeFolder();
  void EndFolderWait();
  // Lets go of the job folder once nothing is crawled, queued or downloading.
  void ReleaseFolderWhenOver();
  // What the job folder's record holds; null while the job uses no folder.
  const TImageRecord* FolderRecord() const { return folder_ ? &folder_->record : nullptr; }
  // The folder has been taken: the crawl starts, or the job fails when the record cannot
  // be read.
  void FolderTaken(const RecordResult& readOn);
  // The job is done with its folder: another job or run may have it.
  void LeaveFolder() noexcept;

  HttpJobSource httpSource_;
  JobSource& source_;  // of every page and image of the job
  // A dry run's robots.txt questions, by the transfer that asks.
  std::map<const HttpTransfer*, std::shared_ptr<HttpTransfer>> robotsChecks_;
  bool overTold_ = true;  // OnJobOver has been called for the last job (none yet: nothing to tell)
  BrowserHost* browsers_;
  bool holdsBrowser_ = false;  // this job may render: the browser stays for it
  bool endingBrowser_ = false;
  int32_t unrendered_ = 0;  // pages that needed a render the browser could not give
  std::string unrenderedWhy_;
  Prompter& prompter_;
  const MonotonicClock& clock_;
  std::unique_ptr<THttpScan> HttpScan_;
  // Crawlers of earlier jobs, kept until no step of theirs is on the stack.
  std::vector<std::unique_ptr<THttpScan>> retired_;
  Tjobinfo job_;
  uint64_t starttick_ = 0;
  int32_t urlfound_ = 0;
  int32_t imagefound_ = 0;
  int32_t pagesDone_ = 0;
  size_t saved_ = 0;
  size_t alreadyThere_ = 0;
  TFolderRecords ownRecords_;
  TFolderRecords& records_;
  TFolderRecords::Folder* folder_ = nullptr;     // the job folder's, while the job uses it
  bool holdsFolder_ = false;                     // its turn: the job may record
  std::unordered_set<std::string> listedFiles_;  // full paths listed in this job
  size_t failed_ = 0;
  size_t keptOut_ = 0;
  std::shared_ptr<CookieJar> cookies_;  // the job's
  bool imageLimitReported_ = false;
  bool jobFailed_ = false;
  std::string startFailure_;  // why the first fetch failed while no page was done
  bool dispatchQueued_ = false;
  TImageQueue imagequeue_;
  DownloadSlots downslots_{};
  TImageDownloads downloads_;
  TImageDispatcher dispatcher_;
  QObject context_;
  QTimer Timer1_;
  QTimer Timer2_;
  bool waitingForFolder_ = false;
  QTimer folderWait_;  // tries the folder again while another run holds it
  // The browser host tells of its end after this harvest may have gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace trawlix
