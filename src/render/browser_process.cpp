#include "render/browser_process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

namespace trawlix {

namespace {

constexpr qsizetype kErrorTailBytes = 4096;
constexpr char kProfilePrefix[] = "trawlix-browser-";
// Often enough that a page allocating fast is ended near the cap.
constexpr std::chrono::milliseconds kMemoryCheckInterval{100};

// A descriptor moved to 10 or above, so that placing it at 3 or 4 in the child cannot
// overwrite the other one.
int MovedHigh(int fd) {
  // The copy keeps close-on-exec, so only the descriptors placed later by dup2 reach the browser.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

// A loopback port that refuses every connection for as long as the socket is held.
int BindBlackHole(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at 0, so the kernel picks a free one and getsockname reads back which.
  // Without a listen call, connections to it are refused.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Signal 0 only tests for existence. A failure other than ESRCH, such as EPERM, means the group is
// still there.
bool GroupExists(pid_t group) { return group > 0 && (::kill(-group, 0) == 0 || errno != ESRCH); }

}  // namespace

namespace {

// The number after field ("\nPss:") in /proc/PID/NAME, a few KB of text; nothing when the
// file cannot be read or has no such field.
std::optional<long> ProcField(const char* pid, const char* name, const char* field) {
  char path[300];
  std::snprintf(path, sizeof path, "/proc/%s/%s", pid, name);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[4096];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  text[got] = '\0';
  long value = 0;
  const char* at = std::strstr(text, field);
  if (at == nullptr || std::sscanf(at + std::strlen(field), " %ld", &value) != 1) {
    return std::nullopt;
  }
  return value;
}

// A process's share of the memory it uses (shared pages divided among their users), from
// /proc/PID/smaps_rollup; its resident size where the kernel has no such file.
int64_t ProportionalBytes(const char* pid, int64_t residentPages) {
  if (const std::optional<long> kilobytes = ProcField(pid, "smaps_rollup", "\nPss:")) {
    return int64_t{*kilobytes} * 1024;
  }
  return residentPages * ::sysconf(_SC_PAGESIZE);
}

// Calls each(pid, resident pages) for every process of the group.
template <typename Each>
void ForEachInGroup(pid_t group, Each each) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[1024];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) continue;
    text[got] = '\0';
    // The fields after the command's closing parenthesis: state ppid pgrp ... rss (the 22nd).
    const char* rest = std::strrchr(text, ')');
    if (rest == nullptr) continue;
    long fields[22] = {};
    char state = 0;
    if (std::sscanf(rest + 1,
                    " %c %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld "
                    "%ld %ld %ld",
                    &state, &fields[0], &fields[1], &fields[2], &fields[3], &fields[4], &fields[5],
                    &fields[6], &fields[7], &fields[8], &fields[9], &fields[10], &fields[11],
                    &fields[12], &fields[13], &fields[14], &fields[15], &fields[16], &fields[17],
                    &fields[18], &fields[19], &fields[20]) != 22) {
      continue;
    }
    if (fields[1] == group) each(entry->d_name, fields[20]);
  }
  ::closedir(proc);
}

}  // namespace

int64_t GroupMemoryBytes(pid_t group) {
  int64_t bytes = 0;
  ForEachInGroup(group, [&bytes](const char* pid, long residentPages) {
    bytes += ProportionalBytes(pid, residentPages);
  });
  return bytes;
}

int64_t GroupAnonymousBytes(pid_t group) {
  int64_t kilobytes = 0;
  ForEachInGroup(group, [&kilobytes](const char* pid, long) {
    for (const char* field : {"\nRssAnon:", "\nRssShmem:"}) {
      kilobytes += ProcField(pid, "status", field).value_or(0);
    }
  });
  return kilobytes * 1024;
}

void RemoveOrphanedProfiles() {
  // A profile is named after the process that made it: one whose maker has died (killed, so
  // that it could not remove it) goes.
  QDir temporary(QDir::tempPath());
  const QStringList names =
      temporary.entryList({QString(kProfilePrefix) + "*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    bool isNumber = false;
    // "trawlix-browser-1234-AbCdEf" without its prefix is "1234-AbCdEf", whose part before the
    // first '-' is 1234.
    const qint64 maker = name.mid(static_cast<qsizetype>(std::strlen(kProfilePrefix)))
                             .section('-', 0, 0)
                             .toLongLong(&isNumber);
    if (!isNumber || maker <= 0 || maker == ::getpid()) continue;
    // Only ESRCH proves that the maker is gone. A process of another user fails with EPERM and
    // keeps its folder, as does one that has since been given the same number.
    if (::kill(static_cast<pid_t>(maker), 0) != 0 && errno == ESRCH) {
      QDir(temporary.filePath(name)).removeRecursively();
    }
  }
}

BrowserProcess::BrowserProcess(BrowserSettings settings)
    : settings_(std::move(settings)),
      profile_(QDir::tempPath() + "/" + kProfilePrefix + QString::number(::getpid()) + "-XXXXXX") {
  QObject::connect(&memoryCheck_, &QTimer::timeout, [this] { CheckMemory(); });
  QObject::connect(&goneCheck_, &QTimer::timeout, [this] { WatchGroupGone(); });
  QObject::connect(&process_, &QProcess::readyReadStandardError, [this] {
    // Reading on also keeps the error pipe from filling up, which would block the browser; only
    // the last 4096 bytes are kept.
    errorTail_ += process_.readAllStandardError();
    if (errorTail_.size() > kErrorTailBytes)
      errorTail_.remove(0, errorTail_.size() - kErrorTailBytes);
  });
  QObject::connect(&process_, &QProcess::finished, [this](int code, QProcess::ExitStatus status) {
    // After End the exit is expected and only starts the wait for the helpers; otherwise it is a
    // fault.
    if (ending_) {
      goneCheck_.start(10);
      return;
    }
    Fault(status == QProcess::CrashExit
              ? "the browser crashed"
              : "the browser ended by itself (exit status " + std::to_string(code) + ")");
  });
}

BrowserProcess::~BrowserProcess() {
  pipe_.reset();
  if (group_ > 0) {
    KillGroup();
    if (process_.state() != QProcess::NotRunning) process_.waitForFinished(3000);
    // The event loop is not relied on here, so the wait blocks: up to 200 rounds of 5 ms, about
    // one second, with the signal sent again each round for a helper that was just being forked.
    for (int tries = 0; tries < 200 && GroupExists(group_); ++tries) {
      KillGroup();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (blackHoleFd_ >= 0) ::close(blackHoleFd_);
}

Expected<void, std::string> BrowserProcess::Start() {
  const std::string program =
      settings_.executable.empty() ? FindBrowserExecutable() : settings_.executable;
  if (program.empty()) {
    return Unexpected(std::string("the browser is not installed (install the package ") +
                      kBrowserPackage + ")");
  }
  if (settings_.sandbox && ::geteuid() == 0) {
    return Unexpected(std::string(
        "the browser's sandbox cannot run as root (pass --render-without-sandbox, or store "
        "rendersandbox=0, to render without it)"));
  }
  if (!profile_.isValid()) {
    return Unexpected("cannot make a profile folder for the browser: " +
                      profile_.errorString().toStdString());
  }
  uint16_t blackHolePort = 0;
  blackHoleFd_ = BindBlackHole(blackHolePort);
  if (blackHoleFd_ < 0)
    return Unexpected(std::string("cannot reserve a loopback port for the browser"));

  int toBrowser[2];
  int fromBrowser[2];
  if (::pipe2(toBrowser, O_CLOEXEC) != 0) return Unexpected(std::string("cannot make a pipe"));
  if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
    ::close(toBrowser[0]);
    ::close(toBrowser[1]);
    return Unexpected(std::string("cannot make a pipe"));
  }
  const int childReads = MovedHigh(toBrowser[0]);
  const int childWrites = MovedHigh(fromBrowser[1]);
  const pid_t parent = ::getpid();

  QStringList arguments = {
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile_.path(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-sync",
      "--disable-breakpad",
      "--disable-crash-reporter",
      "--metrics-recording-only",
      "--mute-audio",
      // WebRTC's own UDP would reach any host and port a page names, around the transport.
      "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
      "--webrtc-ip-handling-policy=disable_non_proxied_udp",
      "--disable-features=WebRtcHideLocalIpsWithMdns",
      "--proxy-server=http://127.0.0.1:" + QString::number(blackHolePort),
      "--proxy-bypass-list=<-loopback>",
  };
  if (!settings_.sandbox) arguments << "--no-sandbox";
  arguments << "about:blank";

  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.setChildProcessModifier([childReads, childWrites, parent] {
    // Dies with Trawlix; a parent that has died already is no longer ours to wait for.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    ::setpgid(0, 0);
    ::dup2(childReads, 3);
    ::dup2(childWrites, 4);
  });
  process_.start(QString::fromStdString(program), arguments);
  const bool started = process_.waitForStarted(10000);
  ::close(childReads);
  ::close(childWrites);
  if (!started) {
    ::close(toBrowser[1]);
    ::close(fromBrowser[0]);
    return Unexpected("cannot start " + program + ": " + process_.errorString().toStdString());
  }
  group_ = static_cast<pid_t>(process_.processId());
  pipe_ = std::make_unique<DevToolsPipe>(toBrowser[1], fromBrowser[0],
                                         std::chrono::seconds(settings_.protocolDeadlineSeconds));
  pipe_->OnEvent = [this](const QString& method, const QJsonObject& params,
                          const QString& session) {
    const auto route = routes_.find(session);
    if (route != routes_.end()) {
      const DevToolsPipe::Event handler = route->second;  // it may unroute itself
      handler(method, params, session);
    }
  };
  pipe_->OnFault = [this](const std::string& why) { Fault(why); };
  memoryCheck_.start(kMemoryCheckInterval);
  return {};
}

std::string BrowserProcess::ErrorTail() const {
  // The last line that says something.
  const QList<QByteArray> lines = errorTail_.trimmed().split('\n');
  return lines.isEmpty() ? std::string() : lines.last().trimmed().toStdString();
}

void BrowserProcess::Route(const QString& session, DevToolsPipe::Event handler) {
  routes_[session] = std::move(handler);
}

void BrowserProcess::Unroute(const QString& session) { routes_.erase(session); }

void BrowserProcess::Fault(const std::string& why) {
  // One crash can show up as a broken pipe and as an exit; whichever comes first is reported and
  // the other is dropped.
  if (faulted_ || ending_) return;
  faulted_ = true;
  if (OnFault) OnFault(why);
}

void BrowserProcess::CheckMemory() {
  // What the pages can grow (their heaps, their shared memory) from each process's counters:
  // a share of every mapping (smaps_rollup) walks the processes' page tables under their
  // memory lock, too costly to ask for ten times a second.
  const int64_t used = GroupAnonymousBytes(group_);
  if (used > settings_.memoryCapBytes) {
    Fault("the browser took " + std::to_string(used >> 20) + " MB, past its cap of " +
          std::to_string(settings_.memoryCapBytes >> 20) + " MB");
  }
}

void BrowserProcess::KillGroup() {
  // The negative number addresses the whole group. The test matters because kill(0) would signal
  // Trawlix's own group.
  if (group_ > 0) ::kill(-group_, SIGKILL);
}

void BrowserProcess::End(std::function<void()> gone) {
  // Stored before the early return, so a second call replaces the callback without starting
  // another end.
  gone_ = std::move(gone);
  if (ending_) return;
  ending_ = true;
  memoryCheck_.stop();
  routes_.clear();
  if (pipe_) {
    pipe_->OnEvent = nullptr;
    pipe_->OnFault = nullptr;
  }
  KillGroup();
  // A process that has already exited sends no further finished signal, so the polling has to
  // start here.
  if (process_.state() == QProcess::NotRunning) goneCheck_.start(10);
}

void BrowserProcess::WatchGroupGone() {
  // The browser is reaped; its helpers were in its group and die with the same signal, and
  // are reaped by whoever adopted them. Gone when none of them is left.
  ++goneChecks_;
  // At 10 ms a check, the 500th comes after about 5 s; then the browser counts as gone even if a
  // member of the group remains.
  if (GroupExists(group_) && goneChecks_ < 500) {
    KillGroup();
    return;
  }
  goneCheck_.stop();
  if (gone_) {
    // Moved out first, so the member is already empty while the callback runs.
    auto gone = std::move(gone_);
    gone_ = nullptr;
    gone();
  }
}

}  // namespace trawlix
