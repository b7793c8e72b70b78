#include "harvest/harvest.h"

#include <QCoreApplication>
#include <exception>
#include <filesystem>
#include <system_error>

#include "crawler/script_signs.h"
#include "harvest/keep_stages.h"
#include "jobs/job_options.h"
#include "platform/errors.h"
#include "platform/main_thread.h"
#include "render/render_fetcher.h"

namespace trawlix {
namespace {

// What a link tells of its image.
ImageFacts FactsOf(const TLinkFound& link) {
  return {.url = link.UrlFound,
          .page = link.FromUrl,
          .tag = link.Tag,
          .attribute = link.Attribute,
          .alt = link.Alt,
          .title = link.PageTitle,
          .result = link.Result,
          .untyped = link.Kind == LinkKind::UntypedImage};
}

}  // namespace

THarvest::THarvest(TransferPool& pool, Prompter& prompter, const MonotonicClock& clock,
                   BrowserHost* browsers, TFolderRecords* records, JobSource* source)
    : httpSource_(pool),
      source_(source != nullptr ? *source : httpSource_),
      browsers_(browsers),
      prompter_(prompter),
      clock_(clock),
      records_(records != nullptr ? *records : ownRecords_),
      downloads_(source_),
      dispatcher_(job_, downslots_, imagequeue_, downloads_, clock,
                  static_cast<uint32_t>(clock.NowMs() ^ 0x5eed)) {
  for (auto& slot : downslots_) slot.store(0, std::memory_order_relaxed);
  downloads_.OnFailed = [this](const ImageFacts& image, const std::string& why) {
    ImageFailed(image, why);
  };
  downloads_.OnNotAnImage = [this](const ImageFacts& image, const std::string& why) {
    Failed(image.url, why);
    Ended(image,
          {.kind = ImageEnd::Kind::Refused, .rule = ImageEnd::Rule::NotAnImage, .detail = why});
  };
  downloads_.OnKeptOut = [this](const ImageFacts& image, const std::string& why) {
    if (HttpScan_) HttpScan_->RecordKeptOut(image.url);
    KeptOut(image.url, why);
    Ended(image,
          {.kind = ImageEnd::Kind::Refused, .rule = ImageEnd::Rule::RobotsTxt, .detail = why});
  };
  downloads_.OnRefused = [this](const ImageFacts& image, const ImageEnd& end) {
    Ended(image, end);
  };
  // The first image that cannot be written to the job folder stops the job.
  downloads_.OnWriteFailed = [this](const ImageFacts& image, const std::string& why) {
    Ended(image, {.kind = ImageEnd::Kind::Failed, .detail = why});
    CannotWrite(why);
  };
  downloads_.OnRetryLater = [this](const RetryLater& retry) {
    if (retry.request.attempt >= kImageTries) {
      ImageFailed(retry.request.image,
                  "the server asked to wait " + std::to_string(kImageTries) + " times; given up");
      return;
    }
    // Tried again with its facts and the name it wants; its answer is to be had anew.
    imagequeue_.push_back(
        {.request = {.image = retry.request.image, .attempt = retry.request.attempt + 1},
         .notBeforeMs = clock_.NowMs() + static_cast<uint64_t>(retry.seconds) * 1000});
  };
  downloads_.OnProgress = [this](const std::string& text) {
    if (OnRequestText) OnRequestText(text);
  };
  // A complete download goes through the keeping stages, in order.
  downloads_.OnComplete = [this](const ImageFacts& complete, PartialFile& file,
                                 const ImageFormat* detected) {
    ImageFacts image = complete;
    NameByContent(image, detected);
    if (std::optional<ImageFacts> copy = KeptCopyOf(image, FolderRecord())) {
      AlreadyThere(*copy, ImageEnd::Kind::SameContent);
      Record(std::move(*copy));
      return;
    }
    const std::string wanted = image.path;
    switch (NameAndCommit(image, file,
                          [this](const std::string& name) { return dispatcher_.NameFor(name); })) {
      case Committed::Saved:
        ++saved_;
        listedFiles_.insert(image.path);
        Ended(image, {.kind = ImageEnd::Kind::Saved});
        Record(image);
        if (OnImageSaved) OnImageSaved(image);
        PublishStats();  // the count of saved images moves with every one
        break;
      case Committed::SameAsTaken:
        AlreadyThere(image);
        Record(image);
        break;
      case Committed::Failed:
        ImageFailed(image, "unable to save it as " + wanted);
        break;
    }
  };
  downloads_.OnFinished = [this] {
    // A slot is free: give it the next image at once.
    DispatchSoon();
    ReleaseFolderWhenOver();
    if (OnDownloadEnded) OnDownloadEnded();
  };
  Timer1_.setObjectName("Timer1");
  Timer1_.setInterval(200);
  QObject::connect(&Timer1_, &QTimer::timeout, &context_, [this] { Timer1Timer(); });
  Timer2_.setObjectName("Timer2");
  Timer2_.setInterval(300);
  QObject::connect(&Timer2_, &QTimer::timeout, &context_, [this] { Timer2Timer(); });
  Timer2_.start();
  folderWait_.setInterval(250);
  QObject::connect(&folderWait_, &QTimer::timeout, &context_, [this] { TryTakeFolder(); });
}

THarvest::~THarvest() {
  EndRobotsChecks();
  if (holdsBrowser_) browsers_->Release({});
  folderWait_.stop();
  Timer1_.stop();
  Timer2_.stop();
  downloads_.AbortAll();
  LeaveFolder();
}

bool THarvest::MayAddJob() {
  if (Working()) {
    prompter_.Message(Prompter::Kind::Plain, "A job is running ,please stop it first");
    return false;
  }
  return true;
}

void THarvest::RetireCrawler() {
  if (HttpScan_) {
    // It may be inside a step (a job started from one of its events): it stops and reports
    // nothing more, and is freed once no step of it is on the stack.
    HttpScan_->Detach();
    HttpScan_->Stop();
    retired_.push_back(std::move(HttpScan_));
  }
  std::erase_if(retired_, [](const std::unique_ptr<THttpScan>& old) { return !old->InStep(); });
}

void THarvest::StartAcceptedJob(const Tjobinfo& accepted) {
  // Downloads of the job before may still be running: they keep to its folder, which they
  // were given when they started; the dispatcher reads the new job from now on.
  job_ = accepted;
  const Tjobinfo& job = job_;
  // The stop retry of the job before ends here: it would stop this job at its next tick.
  Timer1_.stop();
  if (OnShowUrl) OnShowUrl(job.starturl);
  starttick_ = clock_.NowMs();
  if (OnJobStarted) OnJobStarted();
  saved_ = 0;
  alreadyThere_ = 0;
  listedFiles_.clear();
  if (NamesPerJob) dispatcher_.usednames.Clear();
  LeaveFolder();
  imagefound_ = 0;
  urlfound_ = 0;
  pagesDone_ = 0;
  jobFailed_ = false;
  startFailure_.clear();
  EndRobotsChecks();
  RetireCrawler();
  EndFolderWait();
  if (job.jobpath.empty()) {
    StartCrawl();
  } else if (DryRun) {
    // A dry run reads what the folder holds and writes nothing there, not even the folder.
    auto opened = records_.Open(job.jobpath, RecordAccess::ReadOnly);
    if (!opened) {
      jobFailed_ = true;
      prompter_.StandardError("Cannot read the image record " + opened.error().why);
      return;
    }
    folder_ = opened.value();
    StartCrawl();
  } else {
    // A job whose folder cannot be made does not start: it could save nothing.
    std::error_code error;
    std::filesystem::create_directories(job.jobpath, error);
    if (!std::filesystem::is_directory(job.jobpath, error)) {
      jobFailed_ = true;
      prompter_.StandardError("Cannot create " + job.jobpath);
      return;
    }
    auto opened = records_.Open(job.jobpath, RecordAccess::ReadWrite);
    if (!opened) {
      jobFailed_ = true;
      prompter_.StandardError("Cannot write the image record " + opened.error().why);
      return;
    }
    folder_ = opened.value();
    bool taken = false;
    const RecordResult readOn = records_.TryTake(*folder_, this, taken);
    if (taken || !readOn) {
      FolderTaken(readOn);
    } else {
      WaitForFolder();
    }
  }
}

void THarvest::FolderTaken(const RecordResult& readOn) {
  holdsFolder_ = readOn.has_value();
  if (!readOn) {
    jobFailed_ = true;
    LeaveFolder();
    prompter_.StandardError("Cannot read the image record " + readOn.error().why);
    return;
  }
  StartCrawl();
}

void THarvest::LeaveFolder() noexcept {
  if (folder_ == nullptr) return;
  records_.Leave(*folder_, this);
  folder_ = nullptr;
  holdsFolder_ = false;
}

void THarvest::WaitForFolder() {
  const std::string& folder = job_.jobpath;
  if (NoWait) {
    jobFailed_ = true;
    LeaveFolder();
    prompter_.StandardError("another run is using " + folder);
    return;
  }
  // Two runs into one folder would each fetch what the other does: this one waits.
  waitingForFolder_ = true;
  if (OnWaitingForFolder) OnWaitingForFolder(folder);
  if (OnStateText) OnStateText("Waiting for another run in " + folder);
  if (OnWorkingChanged) OnWorkingChanged(true);
  folderWait_.start();
}

void THarvest::TryTakeFolder() {
  if (!waitingForFolder_ || folder_ == nullptr) return;
  bool taken = false;
  // The other run has added to the record meanwhile: taking the folder reads that on.
  const RecordResult readOn = records_.TryTake(*folder_, this, taken);
  if (!taken && readOn) return;
  EndFolderWait();
  FolderTaken(readOn);
  if (!readOn && OnWorkingChanged) OnWorkingChanged(false);
}

void THarvest::EndFolderWait() {
  folderWait_.stop();
  waitingForFolder_ = false;
}

void THarvest::StartCrawl() {
  const Tjobinfo& job = job_;
  std::unique_ptr<PageFetcher> fetcher = source_.MakePageFetcher();
  const bool renders = job.render != RenderMode::Never && browsers_ != nullptr;
  unrendered_ = 0;
  unrenderedWhy_.clear();
  if (renders) {
    // The browser's requests keep the job's size caps and URL exclude keywords.
    RenderRules rules{
        .timeout = std::chrono::seconds(job.rendertimeout),
        .maxPageBytes = static_cast<int64_t>(job.maxpagebytes) << 20,
        .maxImageBytes = static_cast<int64_t>(job.maximagebytes) << 20,
        .allowed = [job](const std::string& url) { return !ExcludedByUrlKeywords(job, url); }};
    if (job.render == RenderMode::Auto) {
      rules.needsRender = [](const PageResult& page) { return LooksScriptBuilt(page.body); };
      rules.notRendered = [this](const std::string&, const std::string& why) {
        ++unrendered_;
        unrenderedWhy_ = why;
      };
    }
    rules.renderStarted = [this](const std::string& url) {
      if (OnRequestText) OnRequestText("Rendering " + url);
    };
    fetcher = std::make_unique<RenderFetcher>(std::move(fetcher), *browsers_, std::move(rules));
    if (!holdsBrowser_) browsers_->Acquire();
    holdsBrowser_ = true;
  }
  HttpScan_ = std::make_unique<THttpScan>(job, std::move(fetcher), prompter_, clock_);
  THttpScan& scan = *HttpScan_;
  scan.RenderPages = renders;
  scan.OnImageLinkRefused = [this](THttpScan& sender, const TLinkFound& link, ImageEnd::Rule rule) {
    if (&sender == HttpScan_.get())
      Ended(FactsOf(link), {.kind = ImageEnd::Kind::Refused, .rule = rule});
  };
  scan.OnLinkFound = [this](THttpScan& sender, TLinkFound& link) {
    HttpScanLinkFound(sender, link);
  };
  scan.OnError = [this](THttpScan& sender, const PageFailure& failure) {
    HttpScanError(sender, failure);
  };
  scan.OnWorking = [this](THttpScan& sender, bool working) { HttpScanWorking(sender, working); };
  scan.OnNotice = [this](THttpScan&, const std::string& url, const std::string& text) {
    if (OnNotice) OnNotice(url, text);
  };
  scan.OnUpdatedStats = [this](THttpScan& sender, int32_t inQueue, int32_t downloading,
                               int32_t toAnalyze, int32_t done, int32_t retries, int32_t errors) {
    HttpScanUpdatedStats(sender, inQueue, downloading, toAnalyze, done, retries, errors);
  };
  scan.OnTerminateApplication = OnTerminateApplication;
  scan.SetStayOnSite(job.bstayonweb);
  scan.SetConcurrentDownloads(job.concurrentdownloads);
  scan.SetDepthSearchLevel(job.searchdepth);
  scan.SetTimeOut(PageTimeOut);
  scan.FileOfResults = ResultsFile;
  scan.MakesJobFolder = !DryRun;
  scan.Agent = job.useragent;
  auto manners = std::make_shared<HostManners>();
  manners->headers = job.headers;
  manners->obeyRobots = job.robots;
  manners->waitSeconds = job.wait;
  manners->randomWait = job.randomwait;
  manners->maxBytesPerSecond = job.limitrate;
  cookies_ = std::make_shared<CookieJar>();
  cookies_->Add(job.cookies);
  manners->cookies = cookies_;
  manners->login = job.login;
  manners->netrc = job.netrc;
  manners->proxy = job.proxy;
  manners->proxyUrl = job.proxyurl;
  manners->noProxy = job.noproxy;
  scan.SeekRobotsTxt = job.robots;
  // An image robots.txt keeps out may end after the crawl.
  scan.KeepsResultsOpen = true;
  scan.Manners = manners;
  dispatcher_.Agent = scan.Agent;
  dispatcher_.Manners = std::move(manners);
  failed_ = 0;
  keptOut_ = 0;
  overTold_ = false;
  imageLimitReported_ = false;
  source_.SetMaxHostConnections(job.hostconnections);
  try {
    scan.Start(job.starturl);
  } catch (const TrawlixError& error) {
    // The job folder could not be made; the crawl goes on.
    prompter_.StandardError(error.what());
    return;
  }
  // Downloads a crashed or killed run left half done; a running one's are locked and stay.
  // Looked for once per folder and process, and again after another run had the folder: a
  // look reads the whole folder, which would make a batch's jobs slower one after the other.
  if (holdsFolder_ && folder_->leftoversDue) {
    PartialFile::RemoveLeftovers(job.jobpath);
    folder_->leftoversDue = false;
  }
  if (OnRequestText) OnRequestText("Request " + job.starturl);
}

void THarvest::StopJob() {
  if (waitingForFolder_) {
    // Stop while waiting for the folder: the job never starts.
    EndFolderWait();
    LeaveFolder();
    if (OnStateText) OnStateText("Stoped");
    if (OnWorkingChanged) OnWorkingChanged(false);
    return;
  }
  if (!HttpScan_) return;
  if (HttpScan_->Working()) {
    HttpScan_->Stop();
    imagequeue_.clear();
    Timer1_.start();
    if (OnStateText) OnStateText("Stopping,please wait");
  } else {
    Timer1_.stop();
  }
}

void THarvest::Shutdown() {
  if (HttpScan_) HttpScan_->Shutdown();
}

void THarvest::Timer1Timer() {
  if (!HttpScan_) return;
  if (HttpScan_->Working()) {
    StopJob();
  } else {
    Timer1_.stop();
  }
}

void THarvest::ReleaseFolderWhenOver() {
  // Another run may have the folder once this job has nothing left to record.
  if (!Idle()) return;
  LeaveFolder();
  if (HttpScan_) HttpScan_->CloseResults();
  if (!overTold_) {
    overTold_ = true;
    if (OnJobOver) OnJobOver();
  }
}

void THarvest::Timer2Timer() {
  dispatchQueued_ = false;
  // At most the job's limit of images is saved: downloads running count, failed ones free
  // their place; nothing starts while a stop is under way.
  const auto limit = static_cast<size_t>(std::max(job_.maximage, 0));
  const size_t taken = Kept() + downloads_.Running();
  const bool stopping = Timer1_.isActive() || (HttpScan_ && HttpScan_->StopRequested());
  dispatcher_.Tick(stopping || taken >= limit ? 0 : limit - taken);
  if (std::max(Kept(), Listed()) >= limit) ReportImageLimit();
  ReleaseFolderWhenOver();
}

void THarvest::ReportImageLimit() {
  if (imageLimitReported_ || (!Working() && imagequeue_.empty())) return;
  imageLimitReported_ = true;
  for (const QueuedImage& queued : imagequeue_) {
    Ended(queued.request.image, {.kind = ImageEnd::Kind::Refused,
                                 .rule = ImageEnd::Rule::Limit,
                                 .detail = std::to_string(job_.maximage) + " images"});
  }
  imagequeue_.clear();
  if (Working()) StopJob();
  prompter_.Message(
      Prompter::Kind::Plain,
      "The robot has downloaded  " + std::to_string(std::max(Kept(), Listed())) + "  images");
}

void THarvest::DispatchSoon() {
  if (dispatchQueued_) return;
  dispatchQueued_ = true;
  QTimer::singleShot(0, &context_, [this] { Timer2Timer(); });
}

bool THarvest::Idle() const {
  return !Working() && imagequeue_.empty() && downloads_.Running() == 0 && robotsChecks_.empty();
}

void THarvest::WouldDownload(const std::string& url) {
  if (!job_.robots || !dispatcher_.Manners) {
    if (OnWouldDownload) OnWouldDownload(url);
    return;
  }
  HttpRequest request;
  request.url = url;
  request.agent = job_.useragent;
  request.manners = dispatcher_.Manners;
  request.robotsCheckOnly = true;
  auto check = std::make_shared<HttpTransfer>(std::move(request));
  const HttpTransfer* key = check.get();
  check->onDone = [this, key, url](const HttpOutcome& outcome) {
    PostTo(context_, [this, key, url, outcome] {
      if (robotsChecks_.erase(key) == 0) return;
      if (outcome.failure == TransferFailure::KeptOut) {
        if (HttpScan_) HttpScan_->RecordKeptOut(url);
        KeptOut(url, outcome.message);
      } else if (OnWouldDownload) {
        OnWouldDownload(url);
      }
      ReleaseFolderWhenOver();
    });
  };
  robotsChecks_.emplace(key, check);
  source_.StartTransfer(std::move(check));
}

void THarvest::EndRobotsChecks() {
  for (const auto& [key, check] : robotsChecks_) check->Cancel();
  for (const auto& [key, check] : robotsChecks_) check->WaitDone();
  robotsChecks_.clear();
}

size_t THarvest::Listed() const { return ListedImageCount ? ListedImageCount() : saved_; }

void THarvest::HttpScanLinkFound(THttpScan& sender, TLinkFound& link) {
  if (OnShowUrl) OnShowUrl(link.UrlFound);
  // The view may have started another job meanwhile: the link belongs to the old one.
  if (&sender != HttpScan_.get()) return;
  ++urlfound_;
  // What earlier jobs saved here is not fetched again, unless this job starts afresh; then
  // only a changed image is kept.
  const bool skipRecorded = link.WantedImage() && !job_.bfresh;
  if (const ImageFacts* held =
          skipRecorded && FolderRecord() ? FolderRecord()->ByUrl(link.UrlFound) : nullptr) {
    ++imagefound_;
    AlreadyThere(*held);
  } else if (link.WantedImage() && DryRun) {
    ++imagefound_;
    WouldDownload(link.UrlFound);
  } else if (link.WantedImage()) {
    imagequeue_.push_back(
        {.request = {.image = FactsOf(link), .fetched = std::move(link.Fetched)}});
    ++imagefound_;
    DispatchSoon();
  }
}

void THarvest::HttpScanError(THttpScan& sender, const PageFailure& failure) {
  if (&sender != HttpScan_.get()) return;
  switch (failure.kind) {
    case PageFailure::Kind::TimedOut:
      Failed(failure.url, "timed out");
      break;
    case PageFailure::Kind::Status:
      Failed(failure.url, "status " + std::to_string(failure.status));
      break;
    case PageFailure::Kind::Transfer:
      Failed(failure.url,
             failure.text.empty() ? "error " + std::to_string(failure.errorCode) : failure.text);
      break;
    case PageFailure::Kind::KeptOut:
      KeptOut(failure.url, failure.text);
      break;
    case PageFailure::Kind::Unreadable:
      Failed(failure.url, failure.text);
      break;
  }
}

void THarvest::AlreadyThere(const ImageFacts& held, ImageEnd::Kind end) {
  Ended(held, {.kind = end});
  const std::string& path = held.path;
  std::error_code error;
  // One the user has deleted since stays skipped, and is no longer there.
  if (!std::filesystem::is_regular_file(path, error)) return;
  ++alreadyThere_;
  PublishStats();
  if (!listedFiles_.insert(path).second || !OnAlreadyThere) return;
  OnAlreadyThere(held);
}

void THarvest::ImageFailed(const ImageFacts& image, const std::string& why) {
  Failed(image.url, why);
  Ended(image, {.kind = ImageEnd::Kind::Failed, .detail = why});
}

void THarvest::Ended(const ImageFacts& image, const ImageEnd& end) {
  if (OnImageEnded) OnImageEnded(image, end);
}

void THarvest::Record(ImageFacts entry) {
  if (!holdsFolder_) return;
  if (const RecordResult appended = folder_->record.Append(std::move(entry)); !appended) {
    CannotWrite("Cannot write the image record " + appended.error().why);
  }
}

void THarvest::CannotWrite(const std::string& why) {
  if (jobFailed_) return;
  jobFailed_ = true;
  imagequeue_.clear();
  StopJob();
  prompter_.StandardError(why);
}

bool THarvest::JobFailed() const {
  return jobFailed_ || (HttpScan_ && HttpScan_->ResultsFileFailed());
}

void THarvest::NoteStartFailure(const std::string& why) {
  if (pagesDone_ == 0 && startFailure_.empty()) startFailure_ = why;
}

void THarvest::KeptOut(const std::string& url, const std::string& why) {
  ++keptOut_;
  NoteStartFailure(why);
  if (OnNotice) OnNotice(url, why);
}

std::vector<std::string> THarvest::CookieLines() const {
  return cookies_ ? cookies_->Lines() : std::vector<std::string>{};
}

std::string THarvest::KeptOutSummary() const {
  if (keptOut_ == 0) return {};
  return std::to_string(keptOut_) + " kept out by robots.txt";
}

void THarvest::Failed(const std::string& url, const std::string& why) {
  ++failed_;
  NoteStartFailure(why);
  if (OnFailure) OnFailure(url, why);
}

void THarvest::HttpScanWorking(THttpScan&, bool working) {
  if (!working && holdsBrowser_) {
    // The last job that rendered ends once its browser has: nothing of it outlives the job.
    holdsBrowser_ = false;
    endingBrowser_ = true;
    browsers_->Release([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.expired()) return;
      endingBrowser_ = false;
      CrawlEnded();
    });
    return;
  }
  if (!working) return CrawlEnded();
  if (OnStateText) OnStateText("Running");
  if (OnWorkingChanged) OnWorkingChanged(true);
}

std::string THarvest::RenderSummary() const {
  if (unrendered_ == 0) return {};
  return std::to_string(unrendered_) +
         (unrendered_ == 1 ? " page looked built by its scripts and was not rendered: "
                           : " pages looked built by their scripts and were not rendered: ") +
         unrenderedWhy_;
}

void THarvest::CrawlEnded() {
  // A job that found nothing because its start page failed says why.
  const bool startFailed = pagesDone_ == 0 && !startFailure_.empty();
  if (OnStateText) OnStateText(startFailed ? "Start page failed: " + startFailure_ : "Stoped");
  if (OnWorkingChanged) OnWorkingChanged(false);
}

void THarvest::HttpScanUpdatedStats(THttpScan&, int32_t, int32_t, int32_t, int32_t done, int32_t,
                                    int32_t) {
  pagesDone_ = done;
  const size_t listed = Listed();
  const Tjobinfo& job = job_;
  if (done > job.maxpage && Working()) {
    StopJob();
    prompter_.Message(Prompter::Kind::Plain,
                      "The robot has searched  " + std::to_string(done) + "  pages");
  }
  if (std::max(Kept(), listed) >= static_cast<size_t>(std::max(job.maximage, 0))) {
    ReportImageLimit();
  }
  PublishStats();
}

void THarvest::PublishStats() {
  if (!OnStats) return;
  const uint64_t elapsed = (clock_.NowMs() - starttick_) / 1000;
  OnStats({"Url found:" + std::to_string(urlfound_), "Page Searched:" + std::to_string(pagesDone_),
           "Image found:" + std::to_string(imagefound_),
           "Image download:" + std::to_string(std::max(Kept(), Listed())),
           std::to_string(elapsed) + " second"});
}

}  // namespace trawlix
