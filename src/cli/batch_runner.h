#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_plan.h"
#include "cli/cli_options.h"
#include "cli/console_prompter.h"
#include "cli/status_line.h"
#include "harvest/folder_records.h"
#include "harvest/harvest.h"
#include "jobs/search_engines.h"
#include "jobs/settings_store.h"
#include "platform/clock.h"
#include "render/browser_host.h"
#include "transport/cookie_jar.h"
#include "transport/transfer_pool.h"

namespace trawlix {

// What every job of a batch is made from and reports to.
struct BatchContext {
  const CliOptions& options;
  SettingsStore& store;
  const SettingsLoad& load;
  ConsolePrompter& prompter;
  StatusLine& status;
  const MonotonicClock& clock;
  TransferPool& transport;
  BrowserHost& browsers;
  const EngineCatalog& engines;  // the image searches described as data
  // The stopping signal that has come and is not yet handled (0: none): a job that could not
  // start because a signal broke its wait ends with the signal's status.
  std::function<int()> pendingStopSignal{};
};

// Runs the jobs of a batch, up to --jobs of them at once, each in a harvest of its own over
// the one transport and browser; jobs of one host never run side by side. Each job's summary
// is written when it ends; the batch ends with the highest status of its jobs.
class TBatchRunner {
 public:
  // The exit status of a job that could not do its work.
  static constexpr int kJobFailed = 3;

  TBatchRunner(BatchContext context, std::vector<std::string> startUrls);
  TBatchRunner(const TBatchRunner&) = delete;
  TBatchRunner& operator=(const TBatchRunner&) = delete;
  ~TBatchRunner();

  // Runs the batch to its end (or its stop) in the event loop: the batch's exit status.
  int Run();
  // A stopping signal: every running job stops, what is unfinished is removed, and no other
  // job starts.
  void Stop(int signal);

 private:
  struct Lane;

  void FillLanes();
  // Starts a job in the lane; its status when it ended before it began.
  std::optional<int> StartJob(Lane& lane, size_t job);
  // The lane's job has ended when its crawl has and its last download with it.
  void CheckLane(Lane& lane);
  // Writes the job's summary: its exit status.
  int FinishJob(Lane& lane);
  bool AnyRunning() const;
  void QuitWhenOver();

  // Writes the cookies of every job that ended (--save-cookies): its status, 0 when it saved.
  int SaveCookies();

  BatchContext context_;
  std::vector<std::string> startUrls_;
  // The cookies of the jobs that have ended, for --save-cookies: one jar, written once.
  CookieJar savedCookies_;
  bool anyCookies_ = false;
  bool saidDryRunLimits_ = false;
  TBatchQueue queue_;
  TFolderRecords records_;  // before the lanes: their harvests leave their folders first
  std::vector<std::unique_ptr<Lane>> lanes_;
  int worst_ = 0;
  int stopSignal_ = 0;
  bool looping_ = false;
};

}  // namespace trawlix
