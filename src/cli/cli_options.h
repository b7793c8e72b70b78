#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_plan.h"
#include "jobs/job_form.h"
#include "render/render_settings.h"

namespace trawlix {

// What the command line asked for. Options change the form on top of the stored
// defaults, as a user would in the Add Job dialog.
struct CliOptions {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  std::string usageError;  // non-empty: the command line is wrong
  std::vector<std::function<void(TAddJobForm&)>> formEdits;
  std::string resultsFile;
  std::string inputFile;               // one job per start URL in it
  int32_t jobs = 2;                    // jobs of the batch that run at once
  std::optional<ShardChoice> shard;    // only the batch lines whose host falls to it
  std::optional<uint64_t> shards;      // the count of shards; which one from the environment
  bool dryRun = false;                 // crawl and list the images that would be saved; save none
  bool noWait = false;                 // fail at once when another run is using the folder
  std::string saveCookies;             // where each job's cookies are written at its end
  std::optional<int32_t> pageTimeOut;  // seconds
  bool renderWithoutSandbox = false;   // over the stored option
  // A login for the start URL's origin, its password from a file or the terminal (never
  // from the command line, where ps would show it).
  std::string user;
  std::string passwordFile;
  bool askPassword = false;

  void ApplyTo(TAddJobForm& form) const;
};

CliOptions ParseCommandLine(const std::vector<std::string>& args);

// The --help text, its options listed from the option table.
std::string CliUsage();

}  // namespace trawlix
