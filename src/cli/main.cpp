// trawlix-harvest: runs a harvest job, or a batch of them, without a window.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/batch_plan.h"
#include "cli/batch_runner.h"
#include "cli/cli_options.h"
#include "cli/console_prompter.h"
#include "cli/password_source.h"
#include "cli/status_line.h"
#include "jobs/search_engines.h"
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
volatile std::sig_atomic_t stopSignalCaught = 0;  // the first stopping signal

extern "C" void OnStopSignal(int signal) {
  if (stopSignalCaught == 0) stopSignalCaught = signal;
  const auto byte = static_cast<char>(signal);
  (void)!::write(interruptPipeWrite, &byte, 1);
}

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
  CliOptions options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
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

  if (!options.user.empty()) {
    auto password = options.askPassword ? AskPassword("Password for " + options.user + ": ")
                                        : ReadPasswordFile(options.passwordFile);
    if (!password) {
      std::fprintf(stderr, "trawlix-harvest: %s\n", password.error().c_str());
      return 2;
    }
    options.formEdits.push_back(
        [user = options.user, secret = std::move(password).value()](TAddJobForm& form) {
          form.loginUser = user;
          form.loginPassword = secret;
        });
  }
  // Where the cookies go is checked before anything is fetched.
  if (!options.saveCookies.empty()) {
    if (auto writable = CookieFileWritable(options.saveCookies); !writable) {
      std::fprintf(stderr, "trawlix-harvest: %s\n", writable.error().c_str());
      return 2;
    }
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
  // The image searches described as data: built in, and the user's own.
  const EngineCatalog engines = LoadEngineCatalog(UserEngineFolder(), &backend);
  for (const std::string& problem : engines.problems) {
    prompter.Message(Prompter::Kind::Warning, problem);
  }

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

  // A sharded batch runs only its shard's lines.
  auto shard = ChooseShard(options.shard, options.shards,
                           [](const char* name) { return std::getenv(name); });
  if (!shard) {
    std::fprintf(stderr, "trawlix-harvest: %s\n", shard.error().c_str());
    return 2;
  }
  if (const std::optional<ShardChoice>& chosen = shard.value()) {
    std::erase_if(startUrls, [&](const std::string& url) {
      return ShardOfHost(StartHost(url), chosen->count) != chosen->index;
    });
    if (startUrls.empty()) {
      std::fprintf(stderr, "trawlix-harvest: no start URL of %s falls to shard %llu of %llu\n",
                   options.inputFile.c_str(), static_cast<unsigned long long>(chosen->index),
                   static_cast<unsigned long long>(chosen->count));
      return 0;
    }
  }

  StatusLine status(stderr, ::isatty(STDERR_FILENO) != 0, clock);
  prompter.BeforeLine = [&] { status.Break(); };
  TBatchRunner batch(BatchContext{.options = options,
                                  .store = store,
                                  .load = load,
                                  .prompter = prompter,
                                  .status = status,
                                  .clock = clock,
                                  .transport = transport,
                                  .browsers = browsers,
                                  .engines = engines,
                                  .pendingStopSignal = [] { return int{stopSignalCaught}; }},
                     std::move(startUrls));

  int pipeFds[2];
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
    int stopSignal = 0;
    while (::read(pipeFds[0], &byte, 1) > 0) {
      if (stopSignal == 0) stopSignal = static_cast<unsigned char>(byte);
    }
    if (stopSignal != 0) batch.Stop(stopSignal);
  });
  return batch.Run();
}
