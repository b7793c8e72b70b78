#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "transport/http_transfer.h"
#include "transport/robots_txt.h"

namespace trawlix {

// The program's one transport thread. It owns one libcurl multi handle and runs every
// transfer on it, so page fetches and image downloads to the same host reuse connections,
// DNS answers and TLS sessions (libcurl shares connections only within one thread). The
// thread starts with the first transfer and ends with the pool; transfers still running
// then end as cancelled.
//
// The hosts' rules live here too, so that they hold for every job of the process: a
// transfer whose job obeys robots.txt waits for its host's file (asked for once per scheme,
// host and port, and kept) and is refused what it disallows; a transfer with a pace waits
// until its host has no transfer running and its last answer ended long enough ago.
// Transfers to other hosts go on meanwhile.
class TransferPool {
 public:
  TransferPool();
  TransferPool(const TransferPool&) = delete;
  TransferPool& operator=(const TransferPool&) = delete;
  ~TransferPool() noexcept;

  // Runs transfer; any thread. Its callbacks then run on the pool's thread.
  void Start(std::shared_ptr<HttpTransfer> transfer);
  // At most this many connections to one host at a time; 0: no cap.
  void SetMaxHostConnections(int32_t connections);
  // Connections the pool has opened so far (reused ones count once).
  uint64_t ConnectionsOpened() const { return connectionsOpened_.load(std::memory_order_relaxed); }

  // Wakes the thread, to see a cancelled transfer at once.
  void Wake() noexcept;

 private:
  // What is known of one origin's robots.txt.
  struct RobotsEntry {
    bool known = false;   // asked for and answered (or failed)
    bool closed = false;  // a server error or no answer: nothing of the origin is fetched
    TransferFailure closedAs = TransferFailure::KeptOut;  // no answer: that transfer's failure
    std::string closedWhy;
    std::string text;  // the file as it came (up to its cap)
    bool hasFile = false;
    // Its rules for each crawler, by the User-Agent's own product token (empty: Trawlix's
    // alone), read when a transfer of that agent first asks.
    std::map<std::string, RobotsRules> rulesByAgent;
    std::string note;  // told with the first transfer that wants notes
    const RobotsRules& RulesFor(const std::string& agent);
  };
  // A host's transfers: how many run, and when its last answer ended.
  struct HostTurn {
    int32_t running = 0;
    std::chrono::steady_clock::time_point lastEnd{};
  };

  void Run();
  void TakeIncoming();
  // Starts every waiting transfer whose robots.txt is known and whose host's turn has come;
  // the milliseconds until the next one may (-1: no such wait).
  int64_t Admit();
  // Whether it may go as far as robots.txt goes; a transfer refused has ended.
  enum class RobotsVerdict : uint8_t { Go, Wait, Refused };
  RobotsVerdict PassesRobots(HttpTransfer& transfer);
  void AskRobots(const UrlTarget& target, const HttpRequest& asking);
  void RobotsAnswered(const std::string& origin, const HttpOutcome& outcome, int32_t status,
                      const std::string& body);
  void Launch(std::shared_ptr<HttpTransfer> transfer);
  void Ended(HttpTransfer& transfer, int curlResult);
  void EndCancelled();
  void EndFinished();
  void CountNewConnections(void* easy);

  std::mutex mutex_;  // guards incoming_, stopping_, maxHostConnections_
  std::vector<std::shared_ptr<HttpTransfer>> incoming_;
  bool stopping_ = false;
  int32_t maxHostConnections_ = 0;
  int32_t appliedHostConnections_ = 0;  // the thread's own

  void* multi_ = nullptr;  // CURLM*, made with the pool so that Wake works from the start
  void* share_ = nullptr;  // CURLSH*: TLS sessions, used by the thread alone
  // The thread's own from here on.
  std::map<void*, std::shared_ptr<HttpTransfer>> running_;  // by easy handle
  std::deque<std::shared_ptr<HttpTransfer>> waiting_;       // for robots.txt or a turn
  std::map<std::string, RobotsEntry> robots_;               // by origin
  std::map<std::string, HostTurn> hosts_;                   // by host
  std::mt19937 random_{std::random_device{}()};
  std::atomic<uint64_t> connectionsOpened_{0};
  std::thread thread_;
};

}  // namespace trawlix
