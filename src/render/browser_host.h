#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "render/browser_process.h"
#include "render/render_settings.h"

namespace trawlix {

// The program's one headless browser: started for the first page to render, ended when the
// last job that rendered lets go of it, replaced after a fault, killed with the program.
class BrowserHost {
 public:
  explicit BrowserHost(BrowserSettings settings = {});
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;
  ~BrowserHost();

  // Takes effect for the next browser started.
  void SetSettings(BrowserSettings settings) { settings_ = std::move(settings); }
  const BrowserSettings& Settings() const { return settings_; }

  // A job that may render holds a lease from its start to its end.
  void Acquire() { ++leases_; }
  // gone runs from the event loop once no job holds a lease and no browser process is left;
  // at once (on the next turn) when other jobs still hold one.
  void Release(std::function<void()> gone);

  // The browser for a render, started when none runs; why there is none otherwise ("the
  // browser is not installed ..."). A browser that could not start leaves rendering off for
  // the program's life.
  Expected<BrowserProcess*, std::string> Browser();
  // The render that found the fault ends the browser: every render on it is told why, and
  // the next one starts a new browser.
  void Abandon(const std::string& why);

  // Renders in progress are told when their browser is lost, with why.
  int Watch(std::function<void(const std::string& why)> lost);
  void Unwatch(int watch) { watchers_.erase(watch); }

  // Renders take turns: at most the settings' renderSlots run at once over every job.
  // granted runs from the event loop when this render may start; the ticket cancels the
  // wait (or gives back a slot granted and not yet used).
  int WaitForRenderSlot(std::function<void()> granted);
  void CancelRenderWait(int ticket);
  // A render that was granted its slot has ended.
  void EndRender();
  // Renders that hold a slot now.
  int Rendering() const { return rendering_; }

  // The browser's program is there to be started.
  bool Installed() const;
  // The memory the running browser takes now; 0 when none runs.
  int64_t MemoryBytes() const { return browser_ ? browser_->MemoryBytes() : 0; }
  // A browser process exists (running or being ended).
  bool Alive() const { return browser_ != nullptr || !ending_.empty(); }

 private:
  void EndBrowser(const std::string& why);
  void GrantRenderSlots();
  void TellWhenGone();

  BrowserSettings settings_;
  std::unique_ptr<BrowserProcess> browser_;
  std::vector<std::unique_ptr<BrowserProcess>> ending_;
  std::string disabled_;  // why rendering is off for good
  int leases_ = 0;
  std::vector<std::function<void()>> goneWaiters_;
  std::map<int, std::function<void(const std::string&)>> watchers_;
  int nextWatch_ = 1;
  struct RenderWait {
    std::function<void()> granted;
    bool slotGiven = false;  // granted, the call still to come
  };
  std::map<int, RenderWait> renderWaits_;
  std::deque<int> renderQueue_;  // tickets in the order they asked
  int nextTicket_ = 1;
  int rendering_ = 0;
  QObject context_;
};

}  // namespace trawlix
