/*
 * Carries out HTTP transfers on one libcurl multi handle, driven by a single thread that starts
 * with the first transfer. Callers put a transfer in incoming_ under the mutex; the thread moves
 * it to waiting_, holds it there until robots.txt and its host's pace let it go, then keeps it in
 * running_ until libcurl reports its end or it is cancelled. The queues past incoming_, the robots
 * answers and the host turns belong to that thread and take no lock. Callbacks run with the mutex
 * free, so one may hand over a further transfer.
 */
#include "transport/transfer_pool.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "platform/text.h"

namespace trawlix {
namespace {

using Clock = std::chrono::steady_clock;

// The once_flag lets pools built on several threads share one global initialisation; a later
// caller waits until the first has finished it.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLM* Multi(void* multi) { return static_cast<CURLM*>(multi); }

}  // namespace

TransferPool::TransferPool() {
  InitCurlOnce();
  multi_ = curl_multi_init();
  CURLSH* share = curl_share_init();
  // Used by the pool's thread alone, so it needs no locks.
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  share_ = share;
}

// The order matters: the flag is set under the lock, the wake cuts short a poll, and the join
// comes before the multi handle is freed, because Run uses it to its last lines.
TransferPool::~TransferPool() noexcept {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  // Transfers handed over after the thread ended never ran.
  for (const auto& transfer : incoming_) {
    transfer->Cancel();
    transfer->Finish(CURLE_ABORTED_BY_CALLBACK);
  }
  curl_multi_cleanup(Multi(multi_));
  curl_share_cleanup(static_cast<CURLSH*>(share_));
}

// curl_multi_wakeup may be called from any thread. A wake that comes while no poll is waiting
// makes the next poll return at once, so it is not lost.
void TransferPool::Wake() noexcept {
  if (multi_ != nullptr) curl_multi_wakeup(Multi(multi_));
}

void TransferPool::Start(std::shared_ptr<HttpTransfer> transfer) {
  // Must come before the push: once in incoming_, the transfer may be taken by the thread at any
  // moment.
  transfer->Started(*this);
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(transfer));
    // Tested and set under the lock, so two first callers cannot both start a thread. Once
    // stopping_ is set none is started, and the transfer stays in incoming_ for the destructor to
    // end.
    if (!thread_.joinable() && !stopping_) thread_ = std::thread([this] { Run(); });
  }
  Wake();
}

void TransferPool::SetMaxHostConnections(int32_t connections) {
  {
    std::lock_guard lock(mutex_);
    maxHostConnections_ = connections < 0 ? 0 : connections;
  }
  Wake();
}

// The swap keeps the lock short. The connection cap is applied here and not by its setter, because
// a multi handle must not be used by two threads at once.
void TransferPool::TakeIncoming() {
  std::vector<std::shared_ptr<HttpTransfer>> taken;
  int32_t maxHostConnections = 0;
  {
    std::lock_guard lock(mutex_);
    taken.swap(incoming_);
    maxHostConnections = maxHostConnections_;
  }
  if (maxHostConnections != appliedHostConnections_) {
    appliedHostConnections_ = maxHostConnections;
    curl_multi_setopt(Multi(multi_), CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(maxHostConnections));
  }
  for (auto& transfer : taken) {
    if (const auto& manners = transfer->Request().manners; manners && manners->waitSeconds > 0) {
      double factor = 1;
      // Drawn once for each transfer, so that every later pass of Admit measures it against the
      // same pace. With waitSeconds 2 the pace falls between 1 and 3 s.
      if (manners->randomWait) factor = std::uniform_real_distribution<double>(0.5, 1.5)(random_);
      transfer->paceSeconds_ = manners->waitSeconds * factor;
    }
    waiting_.push_back(std::move(transfer));
  }
}

// A transfer that fails here ends through Finish and not Ended: it was not yet counted in hosts_,
// and the host's lastEnd must not move for a request that never ran.
void TransferPool::Launch(std::shared_ptr<HttpTransfer> transfer) {
  void* easy = transfer->Cancelled() ? nullptr : transfer->Prepare(share_);
  if (easy == nullptr) {
    transfer->Finish(CURLE_FAILED_INIT);
    return;
  }
  if (curl_multi_add_handle(Multi(multi_), static_cast<CURL*>(easy)) != CURLM_OK) {
    transfer->Finish(CURLE_FAILED_INIT);
    return;
  }
  ++hosts_[transfer->Target().host].running;
  transfer->launched_.store(true, std::memory_order_release);
  // The map's shared pointer keeps the transfer alive while libcurl works on its easy handle.
  running_.emplace(easy, std::move(transfer));
}

void TransferPool::Ended(HttpTransfer& transfer, int curlResult) {
  HostTurn& turn = hosts_[transfer.Target().host];
  turn.running = std::max(0, turn.running - 1);
  // A pace counts from the end of one transfer to the start of the next, not from start to start.
  turn.lastEnd = Clock::now();
  transfer.Finish(curlResult);
}

// Parses once per token and keeps the result, so text and hasFile must be set before the first
// call for a token. Agents "BadBot/1.0" and "BadBot/2.0" share one entry. Without a file the entry
// keeps its default rules, which allow every path. The reference stays good while others are
// added, since map nodes do not move.
const RobotsRules& TransferPool::RobotsEntry::RulesFor(const std::string& agent) {
  // The groups of the agent's own product token apply besides Trawlix's, combined.
  std::string token(ProductTokenOf(agent));
  if (EqualsFoldedAscii(token, kRobotsProductToken)) token.clear();
  const auto [found, fresh] = rulesByAgent.try_emplace(token);
  if (fresh && hasFile) {
    std::vector<std::string> tokens = {std::string(kRobotsProductToken)};
    if (!token.empty()) tokens.push_back(token);
    found->second = RobotsRules::Parse(text, tokens);
  }
  return found->second;
}

TransferPool::RobotsVerdict TransferPool::PassesRobots(HttpTransfer& transfer) {
  const auto& manners = transfer.Request().manners;
  const UrlTarget& target = transfer.Target();
  if (!manners || !manners->obeyRobots || !target.Valid() || target.pathAndQuery == "/robots.txt") {
    return RobotsVerdict::Go;
  }
  const auto [found, fresh] = robots_.try_emplace(target.Origin());
  // Only the transfer that creates the entry asks; later ones for the same origin find it and wait
  // for the same answer.
  if (fresh) AskRobots(target, transfer.Request());
  RobotsEntry& entry = found->second;
  if (!entry.known) return RobotsVerdict::Wait;
  if (!entry.note.empty() && transfer.Request().wantsNotes) {
    transfer.note_ = std::move(entry.note);
    // A moved-from string has no specified content, so it is cleared to make sure the note is told
    // once.
    entry.note.clear();
  }
  if (entry.closed) {
    transfer.Refuse(entry.closedAs, entry.closedWhy);
    return RobotsVerdict::Refused;
  }
  if (!entry.RulesFor(transfer.Request().agent).Allows(target.pathAndQuery)) {
    transfer.Refuse(TransferFailure::KeptOut, "kept out by robots.txt");
    return RobotsVerdict::Refused;
  }
  return RobotsVerdict::Go;
}

void TransferPool::AskRobots(const UrlTarget& target, const HttpRequest& asking) {
  HttpRequest request;
  request.url =
      target.scheme + "://" + target.host + ":" + std::to_string(target.port) + "/robots.txt";
  request.agent = asking.agent;
  request.caFile = asking.caFile;
  request.connectTimeOutSeconds =
      asking.connectTimeOutSeconds > 0 ? asking.connectTimeOutSeconds : 30;
  request.stallSeconds = 30;
  // Pages wait for it without a deadline of their own: a file sent a byte at a time ends too.
  request.totalSeconds = 60;
  request.acceptTypes = "text/plain, */*";
  if (asking.manners) {
    auto manners = std::make_shared<HostManners>(*asking.manners);
    // The manners are copied because other transfers may share them. With obeyRobots left on, this
    // request would wait for its own answer.
    manners->obeyRobots = false;
    request.manners = std::move(manners);
  }
  auto transfer = std::make_shared<HttpTransfer>(std::move(request));
  struct Answer {
    int32_t status = 0;
    std::string body;
  };
  // Shared by the three callbacks, which run after this method has returned.
  auto answer = std::make_shared<Answer>();
  transfer->onHead = [answer](const HttpHead& head) {
    answer->status = head.statusCode;
    return true;
  };
  transfer->onBody = [answer](std::string_view bytes) {
    // What lies past the cap is not read (the reader keeps whole lines of what came).
    answer->body.append(bytes.substr(0, kMaxRobotsBytes + 1 - answer->body.size()));
    // The body grows to at most 512001 octets, so the subtraction above cannot wrap. A file of
    // exactly 512000 passes; one octet more stops the transfer, which RobotsAnswered takes as a
    // file cut at its cap.
    return answer->body.size() <= kMaxRobotsBytes;
  };
  transfer->onDone = [this, origin = target.Origin(), answer](const HttpOutcome& outcome) {
    RobotsAnswered(origin, outcome, answer->status, answer->body);
  };
  transfer->Started(*this);
  // It keeps the host's pace like any request, without drawing a random one.
  if (transfer->Request().manners)
    transfer->paceSeconds_ = transfer->Request().manners->waitSeconds;
  // Goes straight to waiting_, as this already runs on the thread. Admit is emptying that queue
  // from the front, so it reaches the request in the same pass.
  waiting_.push_back(std::move(transfer));
}

void TransferPool::RobotsAnswered(const std::string& origin, const HttpOutcome& outcome,
                                  int32_t status, const std::string& body) {
  RobotsEntry& entry = robots_[origin];
  entry.known = true;
  const bool cutAtCap = outcome.failure == TransferFailure::StoppedByReceiver && status == 200;
  if ((outcome.Ok() || cutAtCap) && status >= 200 && status < 300) {
    entry.text = body;
    entry.hasFile = true;
    if (const auto delay = entry.RulesFor({}).CrawlDelay();
        delay && *delay > kMaxCrawlDelaySeconds) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", *delay);
      entry.note =
          "robots.txt of " + origin + " asks for a Crawl-delay of " + seconds + " s; 60 s are kept";
    }
  } else if ((outcome.Ok() && status >= 300 && status < 500) ||
             outcome.failure == TransferFailure::TooManyRedirects) {
    // A 404 ends here, and so does a 403: closed stays false and the default rules let everything
    // through.
    entry.hasFile = false;  // no robots.txt: no rules
  } else {
    // As RFC 9309 says, a server error or no answer at all closes the host. Where there
    // was no answer, each transfer fails as that one did: the host cannot be reached.
    entry.closed = true;
    // A 503, say, leaves closedAs at KeptOut, so the pages count as kept out and not as failed.
    if (outcome.Ok() || cutAtCap) {
      entry.closedWhy = "kept out by robots.txt: " + origin + "/robots.txt answered status " +
                        std::to_string(status);
    } else {
      // Passed on as they are, these two would tell a waiting page that its own receiver had
      // stopped it, or that nothing had failed.
      entry.closedAs = outcome.failure == TransferFailure::StoppedByReceiver ||
                               outcome.failure == TransferFailure::None
                           ? TransferFailure::Other
                           : outcome.failure;
      entry.closedWhy = outcome.message;
    }
  }
}

// Goes through waiting_ once from the front; what cannot go yet is kept in still in the same
// order. The result covers only waits for a due time, not those for an answer or a running
// transfer.
int64_t TransferPool::Admit() {
  const Clock::time_point now = Clock::now();
  int64_t nextMs = -1;
  std::deque<std::shared_ptr<HttpTransfer>> still;
  std::set<std::string> heldHosts;  // a paced transfer of the host waits before the others
  while (!waiting_.empty()) {
    std::shared_ptr<HttpTransfer> transfer = std::move(waiting_.front());
    waiting_.pop_front();
    if (transfer->Cancelled()) {
      transfer->Finish(CURLE_ABORTED_BY_CALLBACK);
      continue;
    }
    const RobotsVerdict verdict = PassesRobots(*transfer);
    if (verdict == RobotsVerdict::Refused) continue;
    if (verdict == RobotsVerdict::Wait) {
      // The host is not marked as held here, or a page waiting for robots.txt would hold back the
      // very request it waits for.
      still.push_back(std::move(transfer));
      continue;
    }
    if (transfer->Request().robotsCheckOnly) {
      // Ends before any pace is looked at: the verdict was all it wanted, and nothing is sent to
      // the host for the page itself.
      transfer->Finish(CURLE_OK);
      continue;
    }
    const UrlTarget& target = transfer->Target();
    double pace = transfer->paceSeconds_;
    if (const auto& manners = transfer->Request().manners; manners && manners->obeyRobots) {
      const auto entry = robots_.find(target.Origin());
      const RobotsRules* rules =
          entry != robots_.end() ? &entry->second.RulesFor(transfer->Request().agent) : nullptr;
      if (rules != nullptr && rules->CrawlDelay()) {
        // The longer of the two counts: a pace of 2 s with a Crawl-delay of 10 gives 10 s, if the
        // cap allows it.
        pace = std::max(pace, std::min(*rules->CrawlDelay(), kMaxCrawlDelaySeconds));
      }
    }
    if (pace > 0) {
      const HostTurn& turn = hosts_[target.host];
      const Clock::time_point due = turn.lastEnd + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(pace));
      if (heldHosts.contains(target.host) || turn.running > 0 || now < due) {
        if (turn.running == 0 && now < due) {
          // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and spin the
          // loop until the time came.
          const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
          nextMs = nextMs < 0 ? wait : std::min<int64_t>(nextMs, wait);
        }
        heldHosts.insert(target.host);
        still.push_back(std::move(transfer));
        continue;
      }
      // Marked even when this one goes, so a second paced transfer of the host waits for a later
      // pass.
      heldHosts.insert(target.host);
    }
    Launch(std::move(transfer));
  }
  waiting_ = std::move(still);
  return nextMs;
}

void TransferPool::EndCancelled() {
  for (auto it = running_.begin(); it != running_.end();) {
    if (it->second->Cancelled()) {
      curl_multi_remove_handle(Multi(multi_), static_cast<CURL*>(it->first));
      // Taken out of the map before it is erased, so that the transfer outlives its entry until
      // Ended has run.
      const std::shared_ptr<HttpTransfer> transfer = std::move(it->second);
      it = running_.erase(it);
      Ended(*transfer, CURLE_ABORTED_BY_CALLBACK);
    } else {
      ++it;
    }
  }
}

// libcurl reports 0 for a transfer that reused a connection. EndFinished calls this before
// following a redirect, so each hop adds its own.
void TransferPool::CountNewConnections(void* easy) {
  long connects = 0;
  if (curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK) {
    connectionsOpened_.fetch_add(static_cast<uint64_t>(connects), std::memory_order_relaxed);
  }
}

void TransferPool::EndFinished() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    // Both values are read out first, because the message is no longer valid once the handle is
    // removed.
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    const auto found = running_.find(easy);
    curl_multi_remove_handle(Multi(multi_), easy);
    if (found == running_.end()) continue;
    CountNewConnections(easy);
    if (result == CURLE_OK && found->second->FollowRedirect() &&
        curl_multi_add_handle(Multi(multi_), easy) == CURLM_OK) {
      // The transfer stays in running_ and its host's count is untouched, so a paced host stays
      // busy until the last hop ends.
      continue;  // the next hop of a redirect followed here
    }
    const std::shared_ptr<HttpTransfer> transfer = std::move(found->second);
    running_.erase(found);
    Ended(*transfer, result);
  }
}

// Cancelled transfers are ended before curl_multi_perform, so no more work is done for them, and
// again after it, as callbacks may have cancelled some.
void TransferPool::Run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    TakeIncoming();
    Admit();
    EndCancelled();
    int stillRunning = 0;
    curl_multi_perform(Multi(multi_), &stillRunning);
    EndFinished();
    EndCancelled();
    // A robots.txt that arrived, or a host's answer that ended, may let others go now.
    const int64_t nextTurnMs = Admit();
    // A turn due in 250 ms polls for 250, one due in 5000 for 1000, and -1 for 1000. Socket
    // activity or Wake ends the poll sooner.
    const int timeoutMs =
        nextTurnMs < 0 ? 1000 : static_cast<int>(std::min<int64_t>(nextTurnMs, 1000));
    curl_multi_poll(Multi(multi_), nullptr, 0, timeoutMs, nullptr);
  }
  std::vector<std::shared_ptr<HttpTransfer>> never;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that the callbacks below run without the mutex, which is not recursive and
    // which Start takes.
    never.swap(incoming_);
  }
  for (const auto& transfer : never) {
    transfer->Cancel();
    transfer->Finish(CURLE_ABORTED_BY_CALLBACK);
  }
  for (const auto& transfer : waiting_) {
    transfer->Cancel();
    transfer->Finish(CURLE_ABORTED_BY_CALLBACK);
  }
  waiting_.clear();
  for (auto& [easy, transfer] : running_) {
    // libcurl must let go of the handle before the transfer that holds it is finished and
    // released.
    curl_multi_remove_handle(Multi(multi_), static_cast<CURL*>(easy));
    transfer->Cancel();
    transfer->Finish(CURLE_ABORTED_BY_CALLBACK);
  }
  running_.clear();
}

}  // namespace trawlix
