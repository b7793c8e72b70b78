#include "crawler/http_scan.h"

#include <QCoreApplication>
#include <exception>
#include <filesystem>
#include <system_error>

#include "jobs/job_options.h"
#include "jobs/page_filter.h"
#include "platform/errors.h"
#include "platform/scope_guard.h"
#include "platform/text.h"

namespace trawlix {
namespace {

// Page analysis lets other work run after at most this much of it.
constexpr uint64_t kYieldSliceMs = 5;

}  // namespace

std::string ErrorUrlText(const PageFailure& failure) {
  return failure.kind == PageFailure::Kind::TimedOut ? "timeout : " + failure.url : failure.url;
}

THttpScan::THttpScan(const Tjobinfo& job, std::unique_ptr<PageFetcher> fetcher, Prompter& prompter,
                     const MonotonicClock& clock)
    : job_(job),
      fetcher_(std::move(fetcher)),
      prompter_(prompter),
      clock_(clock),
      extractor_(job_, *this) {
  Timer_.setInterval(300);
  QObject::connect(&Timer_, &QTimer::timeout, &context_, [this] { Step(); });
  SetWorking(false);
  Timer_.start();
}

THttpScan::~THttpScan() {
  Timer_.stop();
  fetcher_.reset();  // ends every fetch; no result of theirs comes any more
}

void THttpScan::SetDepthSearchLevel(int32_t level) {
  if (level > 0) extractor_.DepthSearchLevel = level;
}

void THttpScan::SetConcurrentDownloads(int32_t count) {
  if (count > 0) ConcurrentDownloads_ = count;
}

bool THttpScan::Start(const std::string& url) {
  bool ok = true;
  if (StopRequested_) {
    prompter_.Message(Prompter::Kind::Warning, "Waiting for processes to abort");
    ok = false;
  } else if (Working_) {
    prompter_.Message(Prompter::Kind::Information, "I'm already working !");
    ok = false;
  }
  if (ok) {
    ResultsOpen_ = false;
    if (!FileOfResults.empty()) {
      if (ResultsFile_.Open(FileOfResults)) {
        ResultsOpen_ = true;
      } else {
        prompter_.Message(Prompter::Kind::Error, "unable to create file " + FileOfResults);
        ok = false;
      }
    }
  }
  if (ok && !url.empty()) StartingUrl = url;
  if (StartingUrl.empty()) {
    prompter_.Message(Prompter::Kind::Information,
                      "You must set the \"starting url\" property before starting");
    ok = false;
  }
  if (ok) {
    DoneCount_ = ErrorCount_ = RetryCount_ = 0;
    LastStats_.fill(99999);
    if (OnUpdatedStats) OnUpdatedStats(*this, 0, 0, 0, 0, 0, 0);
    Queue_.Clear();
    if (!StartSplitter_.Crack(StartingUrl)) {
      ResultsFile_.Close();
      ResultsOpen_ = false;
      prompter_.Message(Prompter::Kind::Error, "Invalid Url : " + StartingUrl);
      ok = false;
    }
  }
  if (ok) {
    SetWorking(true);
    Queue_.Add(StartSplitter_.Url(), 1, 0, ' ', 1);
  }
  if (!ok) return false;

  const std::string& folder = job_.jobpath;
  if (!folder.empty() && MakesJobFolder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error)) {
      throw TrawlixError("Cannot create " + folder);
    }
  }
  extractor_.MarkSeen(StartSplitter_.Url());
  StepSoon();  // the first step need not wait for the timer's beat
  return true;
}

void THttpScan::Shutdown() {
  StopRequested_ = true;
  shuttingDown_ = true;
  CancelFetches();
  Queue_.Clear();
  received_.clear();
  QTimer::singleShot(0, &context_, [this] {
    if (OnTerminateApplication) {
      OnTerminateApplication();
    } else {
      QCoreApplication::quit();
    }
  });
}

void THttpScan::CancelFetches() {
  for (auto& [id, fetch] : inFlight_) {
    if (!fetch.cancelled) {
      fetch.cancelled = true;
      fetcher_->Cancel(id);
    }
  }
}

void THttpScan::SetWorking(bool working) {
  if (!working && !KeepsResultsOpen) CloseResults();
  Working_ = working;
  if (!shuttingDown_ && OnWorking) OnWorking(*this, working);
}

void THttpScan::StepSoon() {
  if (stepGuard_.Inside()) {
    stepAgain_ = true;
  } else {
    QTimer::singleShot(0, &context_, [this] { Step(); });
  }
}

void THttpScan::Step() {
  {
    // Other handlers run inside a step (it lets the event loop work); a nested step must not.
    const auto step = stepGuard_.Enter();
    if (!step) return;
    StepOnce();
  }
  // Work that this step made possible (a retry whose time has come) need not wait for the
  // next beat.
  if (Queue_.FirstReady(clock_.NowMs()) < Queue_.Count() && !StopRequested_ &&
      inFlight_.size() < static_cast<size_t>(ConcurrentDownloads_)) {
    stepAgain_ = true;
  }
  if (stepAgain_) {
    stepAgain_ = false;
    StepSoon();
  }
}

void THttpScan::StepOnce() {
  if (shuttingDown_) return;  // nothing more is handled or reported
  try {
    CheckDeadlines();
    // One result at a time: the event loop runs between them, and a result is taken off
    // before it is handled, so whatever happens it is handled once.
    while (!received_.empty() && !shuttingDown_) {
      const Received next = std::move(received_.front());
      received_.pop_front();
      HandleResult(next.entry, next.result);
      UpdateStats();
      QCoreApplication::processEvents();
    }
    if (shuttingDown_) return;
    Dispatch();
    UpdateStats();
    QCoreApplication::processEvents();
    const bool active = UpdateStats();
    if (!active) {
      if (Working_) SetWorking(false);
      StopRequested_ = false;
    } else if (!Working_) {
      SetWorking(true);
    } else if (StopRequested_) {
      CancelFetches();
      Queue_.Clear();
    }
  } catch (const std::exception& error) {
    // Runs from the event loop: show what went wrong, never let it escape.
    prompter_.StandardError(error.what());
  }
}

void THttpScan::CheckDeadlines() {
  const uint64_t now = clock_.NowMs();
  for (auto& [id, fetch] : inFlight_) {
    if (fetch.cancelled) continue;
    // A page that waits for its host's turn (a pace, robots.txt) is not late yet: its time
    // starts when it is asked for.
    if (!StopRequested_ && fetcher_->Waiting(id)) {
      fetch.deadlineMs = now + static_cast<uint64_t>(static_cast<int64_t>(TimeOut_) * 1000);
      continue;
    }
    if (now > fetch.deadlineMs) {
      // Reported now; the ended fetch then comes back as a failure, and may be retried.
      ++ErrorCount_;
      fetch.cancelled = true;
      fetcher_->Cancel(id);
      Report({.kind = PageFailure::Kind::TimedOut, .url = fetch.entry.Url});
    } else if (StopRequested_) {
      fetch.cancelled = true;
      fetcher_->Cancel(id);
    }
  }
}

void THttpScan::FetchEnded(FetchId id, PageResult& result) {
  const auto found = inFlight_.find(id);
  if (found == inFlight_.end()) return;
  received_.push_back({std::move(found->second.entry), std::move(result)});
  inFlight_.erase(found);
  StepSoon();
}

void THttpScan::Report(const PageFailure& failure) {
  if (OnError) OnError(*this, failure);
}

void THttpScan::HandleResult(const TUrlQueueEntry& entry, const PageResult& result) {
  const TObjectUrlInQueue& record = entry.Record;
  if (!result.hostNote.empty() && OnNotice) OnNotice(*this, entry.Url, result.hostNote);
  if (result.failure == TransferFailure::KeptOut) {
    // Asking again would only be refused again.
    RecordKeptOut(entry.Url);
    Report({.kind = PageFailure::Kind::KeptOut, .url = entry.Url, .text = result.failureText});
    return;
  }
  if (!result.received) {
    if (record.Tries < Retries) {
      Requeue(entry, 0);
      ++RetryCount_;
    } else {
      ++ErrorCount_;
      Report({.kind = PageFailure::Kind::Transfer,
              .url = entry.Url,
              .errorCode = result.errorCode,
              .transfer = result.failure,
              .text = result.failureText});
    }
    return;
  }
  // 429 or 503 with Retry-After: one of the page's tries, and no fetch before that time.
  if (result.retryAfterSeconds && record.Tries < Retries) {
    Requeue(entry, clock_.NowMs() + static_cast<uint64_t>(*result.retryAfterSeconds) * 1000);
    ++RetryCount_;
    return;
  }
  if (result.statusCode != 200) {
    ++ErrorCount_;
    Report({.kind = PageFailure::Kind::Status, .url = entry.Url, .status = result.statusCode});
    return;
  }
  if (job_.engine && !record.Stylesheet && !record.Frame) return HandleEngineAnswer(entry, result);
  ++DoneCount_;
  if (result.notAccepted) {
    // No page: counted, not analysed. An image that a link named as a page is an image of
    // the page that named it (/photo/123); its bytes say which kind.
    if (FoldedAscii(TrimBlanks(result.contentType)).starts_with("image/") && !StopRequested_ &&
        !entry.From.empty()) {
      TLinkFound link;
      link.UrlFound = entry.Url;
      link.Kind = LinkKind::UntypedImage;
      link.TypeLink = std::string(kUntypedImage);
      link.FromUrl = entry.From;
      link.ImageContext = true;
      link.ispass = record.ImagesWanted;
      link.PageTitle = entry.FromTitle;
      LinkFound(link);
    }
    return;
  }
  if (!result.renderNote.empty() && OnNotice) OnNotice(*this, entry.Url, result.renderNote);
  if (result.truncated && OnNotice) {
    OnNotice(
        *this, entry.Url,
        "larger than " + std::to_string(job_.maxpagebytes) + " MB: analysed as far as it came");
  }
  const std::string& pageUrl = result.finalUrl.empty() ? entry.Url : result.finalUrl;
  if (record.Stylesheet) {
    // A stylesheet counts as a page; its url() values resolve against its own URL.
    if (!StopRequested_) {
      const ScopeExit analysed([this] {
        analysing_.clear();
        sheetsLeft_.reset();
      });
      analysing_ = pageUrl;
      sheetsLeft_ = record.SheetsLeft;
      extractor_.AnalyzeStylesheet(pageUrl, record.Level, result.body, record.ImagesWanted);
    }
    Dispatch();
    return;
  }
  if (record.Frame) {
    if (!StopRequested_) {
      const ScopeExit analysed([this] {
        analysing_.clear();
        sheetsLeft_.reset();
        framesLeft_.reset();
      });
      analysing_ = pageUrl;
      sheetsLeft_.reset();              // a frame's stylesheets count as its own
      framesLeft_ = record.FramesLeft;  // its frames as its page's
      extractor_.AnalyzeFrame(pageUrl, record.Level, result.body, record.ImagesWanted,
                              result.contentType);
    }
    Dispatch();
    return;
  }
  if (StopRequested_) return;
  // Links on a page reached through a redirect resolve against where it came from.
  const ScopeExit analysed([this] {
    analysing_.clear();
    sheetsLeft_.reset();
    framesLeft_.reset();
  });
  analysing_ = pageUrl;
  sheetsLeft_.reset();
  framesLeft_.reset();
  extractor_.AnalyzePage(pageUrl, record.Level, result.body, result.rendered, result.contentType);
  Dispatch();
}

void THttpScan::HandleEngineAnswer(const TUrlQueueEntry& entry, const PageResult& result) {
  const auto unreadable = [&](std::string why) {
    ++ErrorCount_;
    why.insert(0, "not an answer of " + job_.engine->name + ": ");
    Report({.kind = PageFailure::Kind::Unreadable, .url = entry.Url, .text = std::move(why)});
  };
  if (result.notAccepted) {
    return unreadable("its type is " +
                      (result.contentType.empty() ? std::string("not said") : result.contentType));
  }
  if (result.truncated) {
    return unreadable("larger than " + std::to_string(job_.maxpagebytes) + " MB");
  }
  if (StopRequested_) return;
  const ScopeExit analysed([this] { analysing_.clear(); });
  const std::string& answerUrl = result.finalUrl.empty() ? entry.Url : result.finalUrl;
  analysing_ = answerUrl;
  if (auto read = extractor_.AnalyzeEngineAnswer(answerUrl, entry.Record.Level, result.body);
      !read) {
    return unreadable(read.error());
  }
  ++DoneCount_;
  Dispatch();
}

void THttpScan::Dispatch() {
  while (inFlight_.size() < static_cast<size_t>(ConcurrentDownloads_) && !StopRequested_) {
    // A page whose server asked to wait stays queued behind those that may go.
    const uint64_t now = clock_.NowMs();
    const size_t ready = Queue_.FirstReady(now);
    if (ready == Queue_.Count()) return;
    TUrlQueueEntry entry = std::move(Queue_.Urls[ready]);
    Queue_.Delete(ready);
    if (job_.engine && Manners && Manners->obeyRobots && !apiManners_) {
      auto api = std::make_shared<HostManners>(*Manners);
      api->obeyRobots = false;
      apiManners_ = std::move(api);
    }
    PageRequest request{.url = entry.Url,
                        .agent = Agent,
                        .caFile = job_.cafile,
                        .maxBodyBytes = static_cast<int64_t>(job_.maxpagebytes) << 20,
                        .accept = entry.Record.Stylesheet ? PageRequest::Accept::Stylesheet
                                  : job_.engine           ? PageRequest::Accept::Json
                                                          : PageRequest::Accept::Document,
                        .render = RenderPages && !entry.Record.Stylesheet && !entry.Record.Frame,
                        .manners = apiManners_ ? apiManners_ : Manners};
    const uint64_t deadline = now + static_cast<uint64_t>(static_cast<int64_t>(TimeOut_) * 1000);
    const FetchId id =
        fetcher_->Fetch(std::move(request),
                        [this](FetchId ended, PageResult& result) { FetchEnded(ended, result); });
    inFlight_.emplace(id, InFlight{std::move(entry), deadline});
  }
}

bool THttpScan::UpdateStats() {
  const auto queued = static_cast<int32_t>(Queue_.Count());
  const auto getting = static_cast<int32_t>(inFlight_.size());
  const auto toAnalyze = static_cast<int32_t>(received_.size());
  const std::array<int32_t, 6> stats = {queued,     getting,     toAnalyze,
                                        DoneCount_, RetryCount_, ErrorCount_};
  if (OnUpdatedStats && stats != LastStats_) {
    LastStats_ = stats;
    OnUpdatedStats(*this, queued, getting, toAnalyze, DoneCount_, RetryCount_, ErrorCount_);
  }
  return !(queued == 0 && getting == 0 && toAnalyze == 0);
}

void THttpScan::LinkFound(TLinkFound& link) {
  if (OnLinkFound) OnLinkFound(*this, link);
}

void THttpScan::ImageLinkRefused(const TLinkFound& link, ImageEnd::Rule rule) {
  if (OnImageLinkRefused) OnImageLinkRefused(*this, link, rule);
}

void THttpScan::WriteResultLine(const std::string& line) {
  if (ResultsFailed_) return;
  // A line that cannot be written whole is taken back: the file holds whole lines only.
  if (!ResultsFile_.WriteWhole(line + "\r\n")) {
    ResultsFailed_ = true;
    ResultsFile_.Close();
    ResultsOpen_ = false;
    Stop();
    prompter_.StandardError("unable to write to file " + FileOfResults);
  }
}

void THttpScan::CloseResults() {
  if (!ResultsOpen_) return;
  ResultsFile_.Close();
  ResultsOpen_ = false;
}

void THttpScan::RecordKeptOut(const std::string& url) {
  if (ResultsOpen_) WriteResultLine("\"robots\";\"" + url + "\"");
}

void THttpScan::Follow(const std::string& url, int32_t level, int32_t countArea) {
  Queue_.Add(url, level, countArea, ' ', 1);
  TUrlQueueEntry& queued = Queue_.Urls.back();
  queued.From = analysing_;
  // An image the link leads to is an image of this page: its verdict and title go along.
  queued.FromTitle = extractor_.PageTitle();
  queued.Record.ImagesWanted = extractor_.PageVerdict();
}

bool THttpScan::TakeFromPageCount(std::shared_ptr<int32_t>& left, int32_t count,
                                  const std::string& url, const char* what) {
  if (!left) left = std::make_shared<int32_t>(count);
  if (*left <= 0) {
    if (OnNotice) {
      OnNotice(*this, url,
               "not fetched: its page has " + std::to_string(count) + " " + what + " already");
    }
    return false;
  }
  --*left;
  return true;
}

void THttpScan::FollowStylesheet(const std::string& url, int32_t level, bool imagesWanted) {
  // A page's stylesheets and all they import are part of it, bounded by a count a page.
  if (!TakeFromPageCount(sheetsLeft_, kMaxStylesheetsPerPage, url, "stylesheets")) return;
  Queue_.Add(url, level, 0, ' ', 1);
  Queue_.Urls.back().Record.SheetsLeft = sheetsLeft_;
  Queue_.Urls.back().From = analysing_;
  Queue_.Urls.back().Record.Stylesheet = true;
  Queue_.Urls.back().Record.ImagesWanted = imagesWanted;
}

void THttpScan::FollowFrame(const std::string& url, int32_t level, bool imagesWanted) {
  if (!TakeFromPageCount(framesLeft_, kMaxFramesPerPage, url, "frames")) return;
  Queue_.Add(url, level, 0, ' ', 1);
  Queue_.Urls.back().Record.FramesLeft = framesLeft_;
  Queue_.Urls.back().FromTitle = extractor_.PageTitle();
  Queue_.Urls.back().From = analysing_;
  Queue_.Urls.back().Record.Frame = true;
  Queue_.Urls.back().Record.ImagesWanted = imagesWanted;
}

void THttpScan::Requeue(const TUrlQueueEntry& entry, uint64_t notBeforeMs) {
  Queue_.Urls.push_back(entry);
  TObjectUrlInQueue& record = Queue_.Urls.back().Record;
  record.Tries += 1;
  record.NotBeforeMs = notBeforeMs;
}

bool THttpScan::Yield() {
  const uint64_t now = clock_.NowMs();
  if (now - lastYieldMs_ >= kYieldSliceMs) {
    lastYieldMs_ = now;
    QCoreApplication::processEvents();
  }
  // A stop asked for meanwhile ends the page's analysis here.
  return !StopRequested_;
}

void THttpScan::Detach() {
  OnLinkFound = nullptr;
  OnImageLinkRefused = nullptr;
  OnUpdatedStats = nullptr;
  OnWorking = nullptr;
  OnError = nullptr;
  OnNotice = nullptr;
  OnTerminateApplication = nullptr;
}

}  // namespace trawlix
