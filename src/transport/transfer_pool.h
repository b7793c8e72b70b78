#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/http_transfer.h"

namespace trawlix {

// The program's one transport thread. It owns one libcurl multi handle and runs every
// transfer on it, so page fetches and image downloads to the same host reuse connections,
// DNS answers and TLS sessions (libcurl shares connections only within one thread). The
// thread starts with the first transfer and ends with the pool; transfers still running
// then end as cancelled.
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
  void Run();
  void TakeIncoming();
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
  std::map<void*, std::shared_ptr<HttpTransfer>> running_;  // by easy handle; the thread's
  std::atomic<uint64_t> connectionsOpened_{0};
  std::thread thread_;
};

}  // namespace trawlix
