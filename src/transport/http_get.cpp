#include "transport/http_get.h"

namespace trawlix {

TMFHttpGet::TMFHttpGet(TransferPool& pool) : pool_(pool), context_(std::make_unique<QObject>()) {}

TMFHttpGet::~TMFHttpGet() {
  running_.clear();  // kills and joins every fetch still running
  context_.reset();  // then drops their results, still queued
}

FetchId TMFHttpGet::Fetch(PageRequest request, Done done) {
  const FetchId id = nextId_++;
  auto& fetch = running_[id];
  fetch.thread = std::make_unique<THTTPGetThread>(std::move(request), pool_);
  fetch.done = std::move(done);
  fetch.thread->Resume(*context_, [this, id](PageResult& result) { Ended(id, result); });
  return id;
}

void TMFHttpGet::Cancel(FetchId id) {
  if (const auto found = running_.find(id); found != running_.end()) found->second.thread->Kill();
}

bool TMFHttpGet::Waiting(FetchId id) const {
  const auto found = running_.find(id);
  return found != running_.end() && found->second.thread->Waiting();
}

void TMFHttpGet::Ended(FetchId id, PageResult& result) {
  const auto found = running_.find(id);
  if (found == running_.end()) return;
  // The run has ended: joining makes the thread's end ours too.
  found->second.thread->WaitFor();
  const Done done = std::move(found->second.done);
  running_.erase(found);
  if (done) done(id, result);
}

}  // namespace trawlix
