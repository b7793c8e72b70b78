#include "cli/batch_runner.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "jobs/job_form.h"
#include "transport/cookie_jar.h"

namespace trawlix {

struct TBatchRunner::Lane {
  Lane(BatchContext& context, TFolderRecords& records)
      : harvest(context.transport, context.prompter, context.clock, &context.browsers, &records) {}

  // Reused by the lane's later jobs, so its byte counter is read as a difference from bytesBefore.
  THarvest harvest;
  std::optional<size_t> job;  // the index of the job it runs
  bool started = false;       // the job's crawl has started (or waits for its folder)
  uint64_t startMs = 0;
  int64_t bytesBefore = 0;
};

TBatchRunner::TBatchRunner(BatchContext context, std::vector<std::string> startUrls)
    : context_(std::move(context)), startUrls_(std::move(startUrls)), queue_(startUrls_) {
  const CliOptions& options = context_.options;
  const size_t count = std::clamp<size_t>(static_cast<size_t>(options.jobs), 1, startUrls_.size());
  for (size_t i = 0; i < count; ++i) {
    auto lane = std::make_unique<Lane>(context_, records_);
    Lane* self = lane.get();
    THarvest& harvest = lane->harvest;
    StatusLine& status = context_.status;
    harvest.ResultsFile = options.resultsFile;
    harvest.DryRun = options.dryRun;
    harvest.NoWait = options.noWait;
    // A name is unique in its job folder; which lane ran a job before changes nothing.
    harvest.NamesPerJob = true;
    if (options.pageTimeOut) harvest.PageTimeOut = *options.pageTimeOut;
    harvest.OnWaitingForFolder = [&status](const std::string& folder) {
      status.Break();
      std::fprintf(stderr, "trawlix-harvest: waiting for another run in %s\n", folder.c_str());
    };
    // Checked from the event loop: the harvest may be inside one of its steps now.
    const auto checkSoon = [this, self] {
      QTimer::singleShot(0, QCoreApplication::instance(), [this, self] { CheckLane(*self); });
    };
    harvest.OnWorkingChanged = [self, checkSoon](bool working) {
      self->started = self->started || working;
      if (!working) checkSoon();
    };
    harvest.OnDownloadEnded = checkSoon;
    harvest.OnStats = [&status](const std::array<std::string, 5>& stats) {
      status.SetStats(stats);
    };
    harvest.OnStateText = [&status](const std::string& state) { status.SetState(state); };
    // Each failed page or image as it happens, on a line of its own below the live line.
    harvest.OnFailure = [&status](const std::string& url, const std::string& why) {
      status.Break();
      std::fprintf(stderr, "failed: %s: %s\n", url.c_str(), why.c_str());
    };
    harvest.OnNotice = [&status](const std::string& url, const std::string& text) {
      status.Break();
      std::fprintf(stderr, "note: %s: %s\n", url.c_str(), text.c_str());
    };
    // A dry run lists what it would save, a URL a line.
    harvest.OnWouldDownload = [](const std::string& url) { std::printf("%s\n", url.c_str()); };
    lanes_.push_back(std::move(lane));
  }
}

TBatchRunner::~TBatchRunner() = default;

int TBatchRunner::Run() {
  // A slower check as well, for a job that ends without a last event (nothing found).
  QTimer idleCheck;
  QObject::connect(&idleCheck, &QTimer::timeout, QCoreApplication::instance(), [this] {
    for (const auto& lane : lanes_) CheckLane(*lane);
  });
  idleCheck.start(250);
  FillLanes();
  if (AnyRunning()) {
    looping_ = true;
    QCoreApplication::exec();
    looping_ = false;
  }
  const int saved = SaveCookies();
  return stopSignal_ != 0 ? worst_ : std::max(worst_, saved);
}

int TBatchRunner::SaveCookies() {
  const std::string& saveCookies = context_.options.saveCookies;
  if (saveCookies.empty() || !anyCookies_) return 0;
  if (auto saved = WriteCookiesFile(saveCookies, savedCookies_.Lines()); !saved) {
    std::fprintf(stderr, "trawlix-harvest: %s\n", saved.error().c_str());
    return kJobFailed;
  }
  return 0;
}

void TBatchRunner::Stop(int signal) {
  // The first signal decides the exit status. It is set before the lanes are finished, so that
  // FinishJob reports an interruption and FillLanes starts nothing more.
  if (stopSignal_ == 0) stopSignal_ = signal;
  for (const auto& lane : lanes_) {
    if (!lane->job) continue;
    lane->harvest.StopJob();
    lane->harvest.AbortDownloads();
    worst_ = std::max(worst_, FinishJob(*lane));
  }
  QuitWhenOver();
}

void TBatchRunner::FillLanes() {
  for (const auto& lane : lanes_) {
    while (!lane->job && stopSignal_ == 0) {
      const std::optional<size_t> job = queue_.Next();
      if (!job) break;
      // A job that ended before it began gives its place back to the queue, and the same lane
      // tries the next one.
      if (const std::optional<int> status = StartJob(*lane, *job)) {
        worst_ = std::max(worst_, *status);
        queue_.Ended(*job);
        continue;
      }
      lane->job = job;
    }
  }
  QuitWhenOver();
}

std::optional<int> TBatchRunner::StartJob(Lane& lane, size_t job) {
  const CliOptions& options = context_.options;
  TAddJobForm form = FormFromDefaults(context_.store.Defaults(), context_.load);
  options.ApplyTo(form);
  const std::string& startUrl = startUrls_[job];
  if (!startUrl.empty()) {
    form.startUrlJob = true;
    form.url = startUrl;
  }
  TPublicVar shared;
  SearchEndpoints endpoints;
  endpoints.described = &context_.engines;
  if (!JobFromForm(form, shared, context_.prompter, endpoints)) {
    // A signal that broke a wait of the checks (a cookies file that is a FIFO) ends the batch.
    if (const int signal = context_.pendingStopSignal ? context_.pendingStopSignal() : 0) {
      Stop(signal);
      return 128 + signal;
    }
    return 2;
  }
  if (options.dryRun && !saidDryRunLimits_) {
    // Said once for the batch: the filters are the command line's, the same for every job.
    saidDryRunLimits_ = true;
    const Tjobinfo& job = shared.jobinfo;
    std::string cannot;
    if (job.bfilesize) cannot += "the size range, ";
    if (job.minpixels != PixelSize{} || job.maxpixels != PixelSize{}) cannot += "the pixel size, ";
    std::fprintf(stderr,
                 "trawlix-harvest: a dry run lists what a run would fetch, robots.txt applied; it "
                 "cannot apply %sthe check of an image's content: they need the image itself\n",
                 cannot.c_str());
  }
  // Rendering every page needs the browser: refused before the job starts.
  if (shared.jobinfo.render == RenderMode::Always && !context_.browsers.Installed()) {
    std::fprintf(stderr,
                 "trawlix-harvest: --render always needs the headless browser: install the "
                 "package %s\n",
                 kBrowserPackage);
    return 2;
  }
  THarvest& harvest = lane.harvest;
  lane.started = false;
  lane.startMs = context_.clock.NowMs();
  lane.bytesBefore = harvest.ImageBytesReceived();
  harvest.StartAcceptedJob(shared.jobinfo);
  if (harvest.JobFailed()) return kJobFailed;  // the job folder cannot be made; said why
  if (!lane.started) return 2;                 // the crawler refused to start and said why
  return std::nullopt;
}

void TBatchRunner::CheckLane(Lane& lane) {
  // Extra checks do no harm: a finished lane has no job, and one that has since taken a new job is
  // not finished until that job is idle.
  if (!lane.job || !lane.started || !lane.harvest.Idle()) return;
  worst_ = std::max(worst_, FinishJob(lane));
  FillLanes();
}

int TBatchRunner::FinishJob(Lane& lane) {
  const THarvest& harvest = lane.harvest;
  queue_.Ended(*lane.job);
  lane.job.reset();
  context_.status.Break();
  const double seconds = static_cast<double>(context_.clock.NowMs() - lane.startMs) / 1000.0;
  std::string keptOut = harvest.KeptOutSummary();
  if (!keptOut.empty()) keptOut.insert(0, ", ");
  std::fprintf(stderr,
               "%s: %d pages, %d links, %d images found, %zu saved, %zu already there, %zu "
               "failed%s, %.1f MB of images read in %.1f seconds into %s\n",
               stopSignal_ != 0 ? "Interrupted" : "Done", harvest.PagesDone(), harvest.UrlFound(),
               harvest.imagefound(), harvest.SavedCount(), harvest.AlreadyThereCount(),
               harvest.FailedCount(), keptOut.c_str(),
               static_cast<double>(harvest.ImageBytesReceived() - lane.bytesBefore) / 1e6, seconds,
               harvest.Job().jobpath.c_str());
  if (const std::string summary = harvest.RenderSummary(); !summary.empty()) {
    std::fprintf(stderr, "note: %s\n", summary.c_str());
  }
  if (!context_.options.saveCookies.empty()) {
    // Kept until the batch ends: one jar of every job, written once.
    savedCookies_.Add(harvest.CookieLines());
    anyCookies_ = true;
  }
  if (stopSignal_ != 0) return 128 + stopSignal_;
  if (harvest.JobFailed()) return kJobFailed;
  if (harvest.PagesDone() == 0) {
    std::fputs("trawlix-harvest: the start page could not be fetched\n", stderr);
    return kJobFailed;
  }
  return 0;
}

bool TBatchRunner::AnyRunning() const {
  // Tests whether an index is present, not its value, so job 0 counts as running.
  return std::any_of(lanes_.begin(), lanes_.end(), [](const auto& lane) { return lane->job; });
}

void TBatchRunner::QuitWhenOver() {
  if (looping_ && !AnyRunning() && (queue_.Empty() || stopSignal_ != 0)) {
    QCoreApplication::quit();
  }
}

}  // namespace trawlix
