// trawlix-harvest: runs one harvest job without a window.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/console_prompter.h"
#include "cli/status_line.h"
#include "harvest/harvest.h"
#include "jobs/job_form.h"
#include "jobs/settings_store.h"
#include "platform/clock.h"
#include "platform/expected.h"
#include "platform/line_reader.h"
#include "platform/scope_guard.h"
#include "platform/settings_backend.h"
#include "platform/text.h"
#include "render/browser_host.h"
#include "render/render_settings.h"
#include "transport/cookie_jar.h"

namespace {

// The write end of the pipe through which a stopping signal reaches the event loop.
int interruptPipeWrite = -1;

extern "C" void OnStopSignal(int signal) {
  const auto byte = static_cast<char>(signal);
  (void)!::write(interruptPipeWrite, &byte, 1);
}

// What the program ends with (listed in --help).
constexpr int kJobFailed = 3;

// The start URLs of an input file: a line each, '#' for notes. A line is at most 64 KiB and
// the file at most a million lines, so that no file can take the memory.
trawlix::Expected<std::vector<std::string>, std::string> ReadStartUrls(const std::string& path) {
  using namespace trawlix;
  constexpr size_t kMaxLineBytes = size_t{64} * 1024;
  constexpr size_t kMaxLines = 1'000'000;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unexpected(std::string("cannot read ") + path);
  const ScopeExit closeFile([fd] { ::close(fd); });
  std::vector<std::string> urls;
  LineReader reader(fd, kMaxLineBytes);
  std::string line;
  for (LineReader::Status status; (status = reader.Next(line)) != LineReader::Status::End;) {
    const std::string where = path + ":" + std::to_string(reader.LineNumber());
    if (status == LineReader::Status::ReadError) return Unexpected("cannot read " + where);
    if (status == LineReader::Status::TooLong) {
      return Unexpected(where + ": a line longer than 64 KiB");
    }
    if (reader.LineNumber() > kMaxLines) {
      return Unexpected(path + ": more than " + std::to_string(kMaxLines) + " lines");
    }
    const std::string_view url = TrimBlanks(line);
    if (!url.empty() && url.front() != '#') urls.emplace_back(url);
  }
  if (urls.empty()) return Unexpected("no start URL in " + path);
  return urls;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace trawlix;
  const CliOptions options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (options.action == CliOptions::Action::Help) {
    std::fputs(CliUsage().c_str(), stdout);
    return 0;
  }
  if (options.action == CliOptions::Action::Version) {
    std::puts("trawlix-harvest 1.70");
    return 0;
  }
  if (!options.usageError.empty()) {
    std::fprintf(stderr, "trawlix-harvest: %s\nTry 'trawlix-harvest --help'.\n",
                 options.usageError.c_str());
    return 2;
  }

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("trawlix-harvest");
  SteadyClock clock;
  ConsolePrompter prompter;
  TPublicVar shared;
  TransferPool transport;

  // The stored defaults, loaded as the Add Job dialog loads them.
  IniSettingsBackend backend;
  SettingsStore store(backend);
  const SettingsLoad load = store.Load(DefaultsFor::AddJob);
  if (!load.error.empty()) prompter.StandardError(load.error);
  for (const std::string& corrected : load.corrected) {
    prompter.Message(Prompter::Kind::Warning, corrected);
  }
  std::vector<std::string> browserCorrected;
  BrowserSettings browser = LoadBrowserSettings(backend, browserCorrected);
  for (const std::string& corrected : browserCorrected) {
    prompter.Message(Prompter::Kind::Warning, corrected);
  }
  if (options.renderWithoutSandbox) browser.sandbox = false;
  // Declared before the harvest: the browser ends after the last job that used it.
  BrowserHost browsers(browser);

  // The jobs: the one of the command line, or one per start URL of the input file.
  std::vector<std::string> startUrls = {""};
  if (!options.inputFile.empty()) {
    auto urls = ReadStartUrls(options.inputFile);
    if (!urls) {
      std::fprintf(stderr, "trawlix-harvest: %s\n", urls.error().c_str());
      return 2;
    }
    startUrls = std::move(urls).value();
  }

  StatusLine status(stderr, ::isatty(STDERR_FILENO) != 0, clock);
  prompter.BeforeLine = [&] { status.Break(); };
  THarvest harvest(transport, prompter, clock, &browsers);
  harvest.ResultsFile = options.resultsFile;
  harvest.DryRun = options.dryRun;
  harvest.NoWait = options.noWait;
  harvest.OnWaitingForFolder = [&](const std::string& folder) {
    status.Break();
    std::fprintf(stderr, "trawlix-harvest: waiting for another run in %s\n", folder.c_str());
  };
  if (options.pageTimeOut) harvest.PageTimeOut = *options.pageTimeOut;
  bool started = false;
  // The job is over when the crawl has ended and the last download with it.
  const auto quitWhenIdle = [&] {
    if (started && harvest.Idle()) QCoreApplication::quit();
  };
  harvest.OnWorkingChanged = [&](bool working) {
    started = started || working;
    if (!working) QTimer::singleShot(0, &app, quitWhenIdle);
  };
  harvest.OnDownloadEnded = [&] { QTimer::singleShot(0, &app, quitWhenIdle); };
  harvest.OnStats = [&](const std::array<std::string, 5>& stats) { status.SetStats(stats); };
  harvest.OnStateText = [&](const std::string& state) { status.SetState(state); };
  // Each failed page or image as it happens, on a line of its own below the live line.
  harvest.OnFailure = [&](const std::string& url, const std::string& why) {
    status.Break();
    std::fprintf(stderr, "failed: %s: %s\n", url.c_str(), why.c_str());
  };
  harvest.OnNotice = [&](const std::string& url, const std::string& text) {
    status.Break();
    std::fprintf(stderr, "note: %s: %s\n", url.c_str(), text.c_str());
  };
  // A dry run lists what it would save, a URL a line.
  harvest.OnWouldDownload = [&](const std::string& url) { std::printf("%s\n", url.c_str()); };

  int pipeFds[2];
  int stopSignal = 0;
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
    interruptPipeWrite = pipeFds[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    ::sigemptyset(&action.sa_mask);
    // A hang-up and a closed output (SIGPIPE) stop the job as Ctrl-C and SIGTERM do: what is
    // unfinished is removed and the exit status says which it was.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
      ::sigaction(signal, &action, nullptr);
  }
  // Past the file size limit a write fails (and the download with it) instead of the program.
  ::signal(SIGXFSZ, SIG_IGN);
  QSocketNotifier interrupts(pipeFds[0], QSocketNotifier::Read);
  QObject::connect(&interrupts, &QSocketNotifier::activated, &app, [&] {
    char byte;
    while (::read(pipeFds[0], &byte, 1) > 0) {
      if (stopSignal == 0) stopSignal = static_cast<unsigned char>(byte);
    }
    harvest.StopJob();
    harvest.AbortDownloads();
    QCoreApplication::quit();
  });
  // A slower check as well, for a job that ends without a last event (nothing found).
  QTimer idleCheck;
  QObject::connect(&idleCheck, &QTimer::timeout, &app, quitWhenIdle);
  idleCheck.start(250);

  // One job: its exit status.
  const auto runJob = [&](const std::string& startUrl) {
    TAddJobForm form = FormFromDefaults(store.Defaults(), load);
    options.ApplyTo(form);
    if (!startUrl.empty()) {
      form.startUrlJob = true;
      form.url = startUrl;
    }
    if (!JobFromForm(form, shared, prompter)) return 2;
    // Rendering every page needs the browser: refused before the job starts.
    if (shared.jobinfo.render == RenderMode::Always && !browsers.Installed()) {
      std::fprintf(stderr,
                   "trawlix-harvest: --render always needs the headless browser: install the "
                   "package %s\n",
                   kBrowserPackage);
      return 2;
    }
    if (!options.saveCookies.empty()) {
      if (auto writable = CookieFileWritable(options.saveCookies); !writable) {
        std::fprintf(stderr, "trawlix-harvest: %s\n", writable.error().c_str());
        return 2;
      }
    }
    started = false;
    const uint64_t startMs = clock.NowMs();
    const int64_t bytesBefore = harvest.ImageBytesReceived();
    harvest.StartAcceptedJob(shared.jobinfo);
    if (harvest.JobFailed()) return kJobFailed;  // the job folder cannot be made; said why
    if (!started) return 2;                      // the crawler refused to start and said why
    QCoreApplication::exec();

    status.Break();
    const double seconds = static_cast<double>(clock.NowMs() - startMs) / 1000.0;
    std::string keptOut = harvest.KeptOutSummary();
    if (!keptOut.empty()) keptOut.insert(0, ", ");
    std::fprintf(stderr,
                 "%s: %d pages, %d links, %d images found, %zu saved, %zu already there, %zu "
                 "failed%s, %.1f MB of images read in %.1f seconds into %s\n",
                 stopSignal != 0 ? "Interrupted" : "Done", harvest.PagesDone(), harvest.UrlFound(),
                 harvest.imagefound(), harvest.SavedCount(), harvest.AlreadyThereCount(),
                 harvest.FailedCount(), keptOut.c_str(),
                 static_cast<double>(harvest.ImageBytesReceived() - bytesBefore) / 1e6, seconds,
                 shared.jobinfo.jobpath.c_str());
    if (const std::string summary = harvest.RenderSummary(); !summary.empty()) {
      std::fprintf(stderr, "note: %s\n", summary.c_str());
    }
    if (!options.saveCookies.empty()) {
      if (auto saved = WriteCookiesFile(options.saveCookies, harvest.CookieLines()); !saved) {
        std::fprintf(stderr, "trawlix-harvest: %s\n", saved.error().c_str());
        if (stopSignal == 0) return kJobFailed;
      }
    }
    if (stopSignal != 0) return 128 + stopSignal;
    if (harvest.JobFailed()) return kJobFailed;
    if (harvest.PagesDone() == 0) {
      std::fputs("trawlix-harvest: the start page could not be fetched\n", stderr);
      return kJobFailed;
    }
    return 0;
  };

  // A batch ends with the highest status of its jobs; a stop ends the batch.
  int worst = 0;
  for (const std::string& startUrl : startUrls) {
    worst = std::max(worst, runJob(startUrl));
    if (stopSignal != 0) break;
  }
  return worst;
}
