#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/expected.h"
#include "render/devtools_pipe.h"
#include "render/render_settings.h"

namespace trawlix {

// The memory the processes of a group take now, each its share of what it uses with others
// (shared libraries divided among their users), from /proc.
int64_t GroupMemoryBytes(pid_t group);
// The anonymous and shared-memory resident bytes of its processes added up, from their
// status counters: what the cap holds the browser to, cheap enough to read often.
int64_t GroupAnonymousBytes(pid_t group);

// One headless browser: its process (in a process group of its own, killed with Trawlix),
// its fresh profile folder and its protocol pipe. Every connection it would open itself goes
// to a closed port on loopback; the pages it renders get their bytes from Trawlix.
class BrowserProcess {
 public:
  explicit BrowserProcess(BrowserSettings settings);
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;
  // Kills what is left of the browser and waits for it (program end only).
  ~BrowserProcess();

  // Starts the program; must run on the main thread (the child dies with the thread that
  // started it). Why not, when it cannot be started at all.
  Expected<void, std::string> Start();
  DevToolsPipe& Pipe() { return *pipe_; }
  // The browser has answered a command: it did start.
  bool Answered() const { return answered_; }
  void MarkAnswered() { answered_ = true; }
  // Kills every process of the browser; gone runs from the event loop once none is left.
  void End(std::function<void()> gone);
  bool Ending() const { return ending_; }
  // The memory its processes take now.
  int64_t MemoryBytes() const { return GroupMemoryBytes(group_); }
  // What the browser last wrote to its error output, for messages.
  std::string ErrorTail() const;

  // The events of a target's session go to its handler.
  void Route(const QString& session, DevToolsPipe::Event handler);
  void Unroute(const QString& session);

  // Runs once when the browser can no longer be used: it crashed, its pipe failed or went
  // quiet, or it grew past its memory cap.
  std::function<void(const std::string& why)> OnFault;

 private:
  void Fault(const std::string& why);
  void CheckMemory();
  void WatchGroupGone();
  void KillGroup();

  BrowserSettings settings_;
  QProcess process_;
  QTemporaryDir profile_;
  int blackHoleFd_ = -1;  // a bound, never listening socket: the proxy nothing gets past
  pid_t group_ = 0;
  std::unique_ptr<DevToolsPipe> pipe_;
  std::map<QString, DevToolsPipe::Event> routes_;
  QTimer memoryCheck_;
  QTimer goneCheck_;
  int goneChecks_ = 0;
  std::function<void()> gone_;
  QByteArray errorTail_;
  bool answered_ = false;
  bool faulted_ = false;
  bool ending_ = false;
};

// Removes the profile folders that browsers of runs which were killed left behind.
void RemoveOrphanedProfiles();

}  // namespace trawlix
