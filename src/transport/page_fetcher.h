#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/http_transfer.h"

namespace trawlix {

// What the crawler asks of one page fetch. Everything a fetch needs travels here; what the
// crawler keeps about the page (its level, its tries) stays with the crawler.
struct PageRequest {
  std::string url{};
  std::string agent{};  // empty: no User-Agent header
  std::string referer{};
  std::string caFile{};      // a CA bundle trusted besides the system's
  bool reuseCache = false;   // false: the request asks caches not to answer
  int64_t maxBodyBytes = 0;  // a page is read up to here and analysed as far as it came
  // What a 200 answer must be to be read past its head: anything, an HTML or XHTML
  // document, a stylesheet, or JSON (an image search's answer).
  enum class Accept : uint8_t { Anything, Document, Stylesheet, Json } accept = Accept::Anything;
  // An HTML page is also rendered in the headless browser, where a fetcher can.
  bool render = false;
  // The job's headers, robots.txt, pace and speed, for this request and a render's.
  std::shared_ptr<const HostManners> manners{};
  // Set: no connection to an address it says yes to (HttpRequest::refusesAddress).
  std::function<bool(std::string_view address)> refusesAddress{};
};

struct PageResult;

// A link a render found: in the final DOM, or an image the browser asked for.
struct RenderedLink {
  std::string tag;        // "img", "source", "a", "area"; "request" for an image requested
  std::string attribute;  // "src", "srcset", "href"; "request"
  std::string value;      // as the DOM holds it; a srcset whole
  std::string base{};     // the URL it resolves against
  // An image requested: its whole answer, which the image download takes instead of asking
  // again.
  std::shared_ptr<const PageResult> fetched{};
};

// How a page fetch ended, handed back once.
struct PageResult {
  // The page arrived (whatever its status); otherwise failure and failureText say why.
  bool received = false;
  int32_t statusCode = 0;
  std::string head;             // status line and header lines of the final response
  std::string finalUrl;         // where the page came from, after redirects
  std::string serverAddress{};  // its server's numeric address; empty through a proxy
  std::string contentType;
  std::string body;
  bool truncated = false;  // larger than maxBodyBytes: body is its beginning
  // A 200 answer of a type the request does not accept: it ended at its head, no body.
  bool notAccepted = false;
  // A 429 or 503 answer asked to come back after this long.
  std::optional<int32_t> retryAfterSeconds;
  TransferFailure failure = TransferFailure::None;
  uint32_t errorCode = 0;  // the transport's own code, 0 where the answer itself was wrong
  std::string failureText;
  // A rendered page: what the render found besides the page's own HTML, and why it ended
  // short or did not happen (empty when it went well or was not asked for).
  std::vector<RenderedLink> rendered{};
  std::string renderNote{};
  // Something about the page's host the user should know (a Crawl-delay cut to its cap).
  std::string hostNote{};
};

using FetchId = uint64_t;

// The one way the crawler reaches the network for a page. An implementation fetches over
// HTTP, renders in a browser, or answers from a table in a test.
class PageFetcher {
 public:
  using Done = std::function<void(FetchId id, PageResult& result)>;

  virtual ~PageFetcher() = default;
  // Starts a fetch. done runs once, on the main thread from its event loop (never inside
  // Fetch itself), unless the fetcher is destroyed first.
  virtual FetchId Fetch(PageRequest request, Done done) = 0;
  // Ends a running fetch early: its result comes all the same, failed as Cancelled unless
  // it had ended before.
  virtual void Cancel(FetchId id) = 0;
  // The fetch has not asked its server yet: it waits for its host's robots.txt or turn.
  virtual bool Waiting(FetchId /*id*/) const { return false; }
};

}  // namespace trawlix
