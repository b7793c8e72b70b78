#include "crawler/http_scan.h"

#include <QCoreApplication>
#include <exception>
#include <filesystem>
#include <system_error>

#include "jobs/page_filter.h"
#include "platform/errors.h"
#include "platform/scope_guard.h"

namespace trawlix {
namespace {

// Page analysis lets other work run after at most this much of it.
constexpr uint64_t kYieldSliceMs = 5;

}  // namespace

THttpScan::THttpScan(TPublicVar& shared, Prompter& prompter, const MonotonicClock& clock)
    : shared_(shared), prompter_(prompter), clock_(clock), extractor_(shared, *this) {
  Timer_.setInterval(300);
  QObject::connect(&Timer_, &QTimer::timeout, &context_, [this] { Step(); });
  SetWorking(false);
  MakePageSearchers(shared_);
  shared_.urlfound = 0;
  Timer_.start();
}

THttpScan::~THttpScan() { Timer_.stop(); }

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
    Getters_.clear();
    for (int32_t i = 0; i < ConcurrentDownloads_; ++i) {
      auto getter = std::make_unique<TMFHttpGet>(prompter_, clock_, shared_.transport);
      getter->OnFetchEnded = [this](TMFHttpGet&) { StepSoon(); };
      Getters_.push_back(std::move(getter));
    }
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

  const std::string& folder = shared_.jobinfo.jobpath;
  if (!folder.empty()) {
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
  ShutdownCount_ = 1;
}

void THttpScan::SetWorking(bool working) {
  if (!working && ResultsOpen_) {
    ResultsFile_.Close();
    ResultsOpen_ = false;
  }
  Working_ = working;
  if (ShutdownCount_ == 0 && OnWorking) OnWorking(*this, working);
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
  // Work that this step made possible (a retry queued behind a component that is free
  // now) need not wait for the next beat.
  if (Queue_.FirstReady(clock_.NowMs()) < Queue_.Count() && !StopRequested_) {
    for (const auto& getter : Getters_) {
      if (getter->State() == GETHTTP_WAITING) stepAgain_ = true;
    }
  }
  if (stepAgain_) {
    stepAgain_ = false;
    StepSoon();
  }
}

void THttpScan::StepOnce() {
  try {
    if (ShutdownCount_ != 0) {
      if (++ShutdownCount_ == 5) {
        if (OnTerminateApplication) {
          OnTerminateApplication();
        } else {
          QCoreApplication::quit();
        }
      }
    } else {
      for (size_t index = 0; index < Getters_.size(); ++index) {
        HandleGetter(*Getters_[index]);
        UpdateStats();
        QCoreApplication::processEvents();
      }
      UpdateStats();
      QCoreApplication::processEvents();
      const bool active = UpdateStats();
      if (!active) {
        if (Working_) SetWorking(false);
        StopRequested_ = false;
      } else if (!Working_) {
        SetWorking(true);
      } else if (StopRequested_) {
        for (const auto& getter : Getters_) {
          if (getter->State() == GETHTTP_GETTING) getter->KillGet();
        }
        Queue_.Clear();
      }
    }
  } catch (const std::exception& error) {
    // Runs from the event loop: show what went wrong, never let it escape.
    prompter_.StandardError(error.what());
  }
}

void THttpScan::HandleGetter(TMFHttpGet& getter) {
  switch (getter.State()) {
    case GETHTTP_WAITING:
      Dispatch(getter);
      break;
    case GETHTTP_GETTING:
      if (clock_.NowMs() > getter.ConnectTimeOut) {
        if (OnError) OnError(*this, "timeout : " + getter.CrackUrl.Url(), 0, "");
        ++ErrorCount_;
        getter.KillGet();
      } else if (StopRequested_) {
        getter.KillGet();
      }
      break;
    case GETHTTP_OK:
      HandleResult(getter);
      break;
    case GETHTTP_ERROR: {
      // Whatever happens while a result is handled, it is handled only once.
      const ScopeExit reset([&getter] { getter.ResetState(); });
      if (getter.Tries < Retries) {
        Requeue(getter, 0);
        ++RetryCount_;
      } else {
        ++ErrorCount_;
        if (OnError) OnError(*this, getter.CrackUrl.Url(), getter.ErrorCode(), getter.ErrorMsg());
      }
      break;
    }
    case GETHTTP_CREATING:
    case GETHTTP_KILLING:
      break;
  }
}

void THttpScan::HandleResult(TMFHttpGet& getter) {
  const ScopeExit reset([&getter] { getter.ResetState(); });
  if (getter.Request != GETHTTP_BODY) return;
  // 429 or 503 with Retry-After: one of the page's tries, and no fetch before that time.
  const auto retryAfter = RetryAfter({getter.Head(), getter.StatusCode()});
  if (retryAfter && getter.Tries < Retries) {
    Requeue(getter, clock_.NowMs() + static_cast<uint64_t>(*retryAfter) * 1000);
    ++RetryCount_;
    return;
  }
  if (getter.StatusCode() != 200) {
    ++ErrorCount_;
    if (OnError) {
      OnError(*this, getter.CrackUrl.Url(), static_cast<uint32_t>(getter.StatusCode()), "");
    }
    return;
  }
  ++DoneCount_;
  if (getter.Truncated() && OnNotice) {
    OnNotice(*this, getter.CrackUrl.Url(),
             "larger than " + std::to_string(shared_.jobinfo.maxpagebytes) +
                 " MB: analysed as far as it came");
  }
  const std::string& pageUrl =
      getter.FinalUrl().empty() ? getter.CrackUrl.Url() : getter.FinalUrl();
  if (getter.Stylesheet) {
    // A stylesheet counts as a page; its url() values resolve against its own URL.
    if (!StopRequested_) {
      extractor_.AnalyzeStylesheet(pageUrl, getter.Level, getter.Body(), getter.ImagesWanted);
    }
    DispatchAll();
    return;
  }
  if (OnPageReceived) {
    OnPageReceived(*this, getter.CrackUrl.HostName, getter.CrackUrl.Url(), getter.Head(),
                   getter.Body());
  }
  if (StopRequested_) return;
  // Links on a page reached through a redirect resolve against where it came from.
  extractor_.AnalyzePage(pageUrl, getter.Level, getter.Body());
  DispatchAll();
}

void THttpScan::Dispatch(TMFHttpGet& getter) {
  // A page whose server asked to wait stays queued behind those that may go.
  const size_t ready = Queue_.FirstReady(clock_.NowMs());
  if (ready == Queue_.Count()) return;
  const TUrlQueueEntry& entry = Queue_.Urls[ready];
  getter.TimeOut = TimeOut_;
  getter.CaFile = shared_.jobinfo.cafile;
  getter.MaxBodyBytes = static_cast<int64_t>(shared_.jobinfo.maxpagebytes) << 20;
  getter.CrackUrl.Crack(entry.Url);
  getter.Level = entry.Record.Level;
  getter.Tries = entry.Record.Tries;
  getter.CountArea = entry.Record.CountArea;
  getter.HrefOrSrc = entry.Record.HrefOrSrc;
  getter.Stylesheet = entry.Record.Stylesheet;
  getter.ImagesWanted = entry.Record.ImagesWanted;
  Queue_.Delete(ready);
  if (!StopRequested_) {
    getter.StartGet(GETHTTP_BODY);
  } else {
    Queue_.Clear();
  }
}

void THttpScan::DispatchAll() {
  for (const auto& getter : Getters_) {
    if (getter->State() == GETHTTP_WAITING) Dispatch(*getter);
  }
}

bool THttpScan::UpdateStats() {
  const auto queued = static_cast<int32_t>(Queue_.Count());
  int32_t getting = 0;
  int32_t toAnalyze = 0;
  bool allIdle = true;
  for (const auto& getter : Getters_) {
    const TMFHttpGetState state = getter->State();
    getting += state == GETHTTP_GETTING ? 1 : 0;
    toAnalyze += state == GETHTTP_OK ? 1 : 0;
    allIdle = allIdle && (state == GETHTTP_CREATING || state == GETHTTP_WAITING);
  }
  const std::array<int32_t, 6> stats = {queued,     toAnalyze,   getting,
                                        DoneCount_, ErrorCount_, RetryCount_};
  if (OnUpdatedStats && stats != LastStats_) {
    LastStats_ = stats;
    OnUpdatedStats(*this, queued, getting, toAnalyze, DoneCount_, RetryCount_, ErrorCount_);
  }
  return !(queued == 0 && getting == 0 && allIdle);
}

void THttpScan::LinkFound(TLinkFound& link) {
  if (OnLinkFound) OnLinkFound(*this, link);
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

void THttpScan::Follow(const std::string& url, int32_t level, int32_t countArea) {
  Queue_.Add(url, level, countArea, ' ', 1);
}

void THttpScan::FollowStylesheet(const std::string& url, int32_t level, bool imagesWanted) {
  Queue_.Add(url, level, 0, ' ', 1);
  Queue_.Urls.back().Record.Stylesheet = true;
  Queue_.Urls.back().Record.ImagesWanted = imagesWanted;
}

void THttpScan::Requeue(const TMFHttpGet& getter, uint64_t notBeforeMs) {
  Queue_.Add(getter.CrackUrl.Url(), getter.Level, getter.CountArea, getter.HrefOrSrc,
             getter.Tries + 1);
  TObjectUrlInQueue& record = Queue_.Urls.back().Record;
  record.NotBeforeMs = notBeforeMs;
  record.Stylesheet = getter.Stylesheet;
  record.ImagesWanted = getter.ImagesWanted;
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
  OnUpdatedStats = nullptr;
  OnPageReceived = nullptr;
  OnLog = nullptr;
  OnWorking = nullptr;
  OnError = nullptr;
  OnNotice = nullptr;
  OnTerminateApplication = nullptr;
}

}  // namespace trawlix
