#include "transport/transfer_pool.h"

#include <curl/curl.h>

#include <mutex>

namespace trawlix {
namespace {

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

void TransferPool::Wake() noexcept {
  if (multi_ != nullptr) curl_multi_wakeup(Multi(multi_));
}

void TransferPool::Start(std::shared_ptr<HttpTransfer> transfer) {
  transfer->Started(*this);
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(transfer));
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
    void* easy = transfer->Cancelled() ? nullptr : transfer->Prepare(share_);
    if (easy == nullptr) {
      transfer->Finish(CURLE_FAILED_INIT);
      continue;
    }
    if (curl_multi_add_handle(Multi(multi_), static_cast<CURL*>(easy)) != CURLM_OK) {
      transfer->Finish(CURLE_FAILED_INIT);
      continue;
    }
    running_.emplace(easy, std::move(transfer));
  }
}

void TransferPool::EndCancelled() {
  for (auto it = running_.begin(); it != running_.end();) {
    if (it->second->Cancelled()) {
      curl_multi_remove_handle(Multi(multi_), static_cast<CURL*>(it->first));
      it->second->Finish(CURLE_ABORTED_BY_CALLBACK);
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
}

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
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    const auto found = running_.find(easy);
    curl_multi_remove_handle(Multi(multi_), easy);
    if (found == running_.end()) continue;
    CountNewConnections(easy);
    const std::shared_ptr<HttpTransfer> transfer = std::move(found->second);
    running_.erase(found);
    transfer->Finish(result);
  }
}

void TransferPool::Run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    TakeIncoming();
    EndCancelled();
    int stillRunning = 0;
    curl_multi_perform(Multi(multi_), &stillRunning);
    EndFinished();
    EndCancelled();
    curl_multi_poll(Multi(multi_), nullptr, 0, 1000, nullptr);
  }
  std::vector<std::shared_ptr<HttpTransfer>> never;
  {
    std::lock_guard lock(mutex_);
    never.swap(incoming_);
  }
  for (const auto& transfer : never) {
    transfer->Cancel();
    transfer->Finish(CURLE_ABORTED_BY_CALLBACK);
  }
  for (auto& [easy, transfer] : running_) {
    curl_multi_remove_handle(Multi(multi_), static_cast<CURL*>(easy));
    transfer->Cancel();
    transfer->Finish(CURLE_ABORTED_BY_CALLBACK);
  }
  running_.clear();
}

}  // namespace trawlix
