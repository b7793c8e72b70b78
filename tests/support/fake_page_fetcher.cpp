/*
 * Answers page fetches from stored results instead of a network. A URL with a stored page is
 * answered straight away; any other stays pending until Answer or Cancel ends it. Results all
 * leave through Deliver, so a callback runs from the event loop and not inside the call that
 * caused it.
 */
#include "support/fake_page_fetcher.h"

#include <QTimer>

namespace trawlix::testing {

PageResult FakePageFetcher::Page(std::string body) {
  PageResult result;
  result.received = true;
  result.statusCode = 200;
  result.head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
  result.contentType = "text/html";
  result.body = std::move(body);
  return result;
}

PageResult FakePageFetcher::Failure(TransferFailure failure, std::string text) {
  PageResult result;
  result.failure = failure;
  result.failureText = std::move(text);
  return result;
}

FetchId FakePageFetcher::Fetch(PageRequest request, Done done) {
  const FetchId id = nextId_++;
  // Copied first, because the request is moved into the record on the next line.
  const std::string url = request.url;
  requests.push_back(std::move(request));
  if (const auto found = pages_.find(url); found != pages_.end()) {
    Deliver(id, std::move(done), found->second);
  } else {
    pending_[id] = {url, std::move(done)};
  }
  return id;
}

bool FakePageFetcher::Waiting(FetchId id) const {
  const auto found = pending_.find(id);
  return found != pending_.end() && waitingUrls.contains(found->second.url);
}

void FakePageFetcher::Cancel(FetchId id) {
  // Noted even when the fetch has already ended or the id is unknown.
  cancelled.push_back(id);
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  Done done = std::move(found->second.done);
  // Erased before delivery, so the same fetch cannot be answered a second time.
  pending_.erase(found);
  Deliver(id, std::move(done), Failure(TransferFailure::Cancelled, "the transfer was aborted"));
}

bool FakePageFetcher::Answer(const std::string& url, PageResult result) {
  // Ends one fetch per call; two pending fetches of the same URL need two answers.
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->second.url != url) continue;
    const FetchId id = it->first;
    Done done = std::move(it->second.done);
    pending_.erase(it);
    Deliver(id, std::move(done), std::move(result));
    return true;
  }
  return false;
}

void FakePageFetcher::Deliver(FetchId id, Done done, PageResult result) {
  // Bound to context_, so an answer still queued is dropped once that object is destroyed. The
  // lambda is mutable because done receives its copy of the result by plain reference and may
  // change it.
  QTimer::singleShot(0, &context_, [id, done = std::move(done), result]() mutable {
    if (done) done(id, result);
  });
}

}  // namespace trawlix::testing
