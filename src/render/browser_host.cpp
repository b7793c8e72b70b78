/*
 * Shares one browser process among jobs by counting leases, and rations renders with numbered
 * tickets. Browser() starts the process on demand; a fault or the last Release moves it to
 * ending_, which owns it until its processes are gone, so a new one can start meanwhile. Slot and
 * end callbacks are posted to the event loop through context_, while watchers are called directly.
 * A granted slot has to come back through EndRender, or through CancelRenderWait if its callback
 * has not run yet.
 */
#include "render/browser_host.h"

#include <QTimer>
#include <algorithm>

namespace trawlix {

BrowserHost::BrowserHost(BrowserSettings settings) : settings_(std::move(settings)) {}

BrowserHost::~BrowserHost() = default;

bool BrowserHost::Installed() const {
  return !settings_.executable.empty() || !FindBrowserExecutable().empty();
}

void BrowserHost::Release(std::function<void()> gone) {
  if (leases_ > 0) --leases_;
  if (gone) goneWaiters_.push_back(std::move(gone));
  // The empty reason means a normal end, so no watcher is told.
  if (leases_ == 0 && browser_) EndBrowser({});
  TellWhenGone();
}

Expected<BrowserProcess*, std::string> BrowserHost::Browser() {
  if (!disabled_.empty()) return Unexpected(disabled_);
  if (browser_) return browser_.get();
  RemoveOrphanedProfiles();
  auto browser = std::make_unique<BrowserProcess>(settings_);
  if (auto started = browser->Start(); !started) {
    disabled_ = started.error();
    return Unexpected(disabled_);
  }
  // A process being ended reports no more faults, so browser_ here is the one that faulted.
  browser->OnFault = [this](const std::string& why) {
    // A browser that never answered did not start, and will not next time either.
    if (browser_ && !browser_->Answered()) {
      const std::string said = browser_->ErrorTail();
      disabled_ = "the browser did not start (" + why + (said.empty() ? "" : ": " + said) + ")";
      EndBrowser(disabled_);
      return;
    }
    EndBrowser(why);
  };
  browser_ = std::move(browser);
  return browser_.get();
}

void BrowserHost::Abandon(const std::string& why) {
  if (browser_) EndBrowser(why);
}

int BrowserHost::WaitForRenderSlot(std::function<void()> granted) {
  const int ticket = nextTicket_++;
  renderWaits_.emplace(ticket, RenderWait{std::move(granted)});
  renderQueue_.push_back(ticket);
  GrantRenderSlots();
  return ticket;
}

void BrowserHost::CancelRenderWait(int ticket) {
  const auto found = renderWaits_.find(ticket);
  if (found == renderWaits_.end()) return;
  // Read before the erase destroys the entry. A ticket still queued holds no slot, so giving one
  // back for it would let too many renders run.
  const bool slotGiven = found->second.slotGiven;
  renderWaits_.erase(found);
  std::erase(renderQueue_, ticket);
  if (slotGiven) EndRender();
}

void BrowserHost::EndRender() {
  if (rendering_ > 0) --rendering_;
  GrantRenderSlots();
}

void BrowserHost::GrantRenderSlots() {
  // A setting of 0 or less still allows one render, so the queue cannot stall for good.
  while (rendering_ < std::max(settings_.renderSlots, 1) && !renderQueue_.empty()) {
    const int ticket = renderQueue_.front();
    renderQueue_.pop_front();
    // Counted now and not when the callback runs, or this loop would hand the same slot to several
    // tickets.
    ++rendering_;
    renderWaits_.at(ticket).slotGiven = true;
    // Never inside the caller's own call: it has yet to keep its ticket.
    QTimer::singleShot(0, &context_, [this, ticket] {
      auto found = renderWaits_.find(ticket);
      if (found == renderWaits_.end()) return;
      std::function<void()> granted = std::move(found->second.granted);
      renderWaits_.erase(found);
      granted();
    });
  }
}

int BrowserHost::Watch(std::function<void(const std::string& why)> lost) {
  const int watch = nextWatch_++;
  watchers_.emplace(watch, std::move(lost));
  return watch;
}

void BrowserHost::EndBrowser(const std::string& why) {
  if (!browser_) return;
  BrowserProcess* ending = browser_.get();
  // The object must outlive End, whose callback comes later from its own timer.
  ending_.push_back(std::move(browser_));
  ending->End([this, ending] {
    // Off the process's own timer before it is destroyed.
    QTimer::singleShot(0, &context_, [this, ending] {
      std::erase_if(ending_, [ending](const auto& held) { return held.get() == ending; });
      TellWhenGone();
    });
  });
  if (!why.empty()) {
    // A watcher may stop watching (or start) while being told.
    const auto watchers = watchers_;
    for (const auto& [watch, lost] : watchers) {
      if (watchers_.contains(watch)) lost(why);
    }
  }
}

void BrowserHost::TellWhenGone() {
  if (goneWaiters_.empty() || !ending_.empty()) return;
  // With no lease left, a browser still in browser_ has yet to be ended; with leases held, it
  // belongs to other jobs and is not waited for.
  if (leases_ == 0 && browser_) return;
  auto waiters = std::move(goneWaiters_);
  goneWaiters_.clear();
  QTimer::singleShot(0, &context_, [waiters = std::move(waiters)] {
    for (const auto& gone : waiters) gone();
  });
}

}  // namespace trawlix
