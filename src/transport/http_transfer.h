#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "transport/host_manners.h"

namespace trawlix {

class TransferPool;

// What one request asks for. The URL is sent as given: percent-escapes stay, and only the
// characters a request line does not allow are percent-encoded.
struct HttpRequest {
  std::string url;
  std::string agent;  // empty: no User-Agent header at all
  std::string referer;
  std::string acceptTypes = "*/*";
  bool reuseCache = false;            // false: "Cache-Control: no-cache" and "Pragma: no-cache"
  std::string postData;               // non-empty: a form POST instead of the GET
  std::string caFile;                 // a CA bundle trusted besides the system's; empty: none
  int32_t connectTimeOutSeconds = 0;  // 0: libcurl's own
  int32_t stallSeconds = 0;  // ends the transfer when nothing arrives for this long; 0: never
  int32_t totalSeconds = 0;  // ends the transfer when it has taken this long; 0: never
  // The job's headers for each host, robots.txt, pace and speed; none: none of them.
  std::shared_ptr<const HostManners> manners{};
  // A note about its host that is no failure (a Crawl-delay cut to its cap) may come with it.
  bool wantsNotes = false;
  // Set: no connection is made to an address it says yes to (the requests of a public page's
  // render reach no private address), judged where the transfer connects, on every hop.
  // Through a proxy the connection is the proxy's: then the target's name is resolved and
  // judged, never the proxy's own address.
  std::function<bool(std::string_view address)> refusesAddress{};
  // Asks nothing of its server: ends, well or kept out, once its host's robots.txt is known
  // (a dry run's question whether a run would fetch it).
  bool robotsCheckOnly = false;
};

// The head of the final response (after redirects).
struct HttpHead {
  std::string raw;  // status line and header lines, each ended by CR LF
  int32_t statusCode = 0;
  std::string url = {};   // where the answer came from, after redirects
  std::string address{};  // the server's numeric address; empty through a proxy
  // Last value of a header, blanks around it removed; nothing when absent.
  std::optional<std::string> Header(std::string_view name) const;
};

// Why a transfer did not end well, as its owner acts on it; the text beside it is for people.
enum class TransferFailure : uint8_t {
  None,
  Cancelled,          // its owner cancelled it (a stop, a deadline, a shutdown)
  StoppedByReceiver,  // a head or body callback said stop
  TimedOut,           // nothing arrived for too long, or no connection in time
  Connect,            // no connection: refused, no such host, the proxy failed
  Tls,                // certificate or handshake
  CutShort,           // the connection ended before the announced length had arrived
  TooManyRedirects,
  KeptOut,  // robots.txt disallows it, or could not be had and closed its host
  Other,
  PrivateAddress,  // its server is at an address the request may not reach
};

// How a transfer ended. `code` is the curl result (0 for success); `message` says why.
struct HttpOutcome {
  uint32_t code = 0;
  std::string message;
  TransferFailure failure = TransferFailure::None;
  std::string note{};  // something about its host the user should know, not a failure
  bool Ok() const { return failure == TransferFailure::None; }
  bool Cancelled() const { return failure == TransferFailure::Cancelled; }
  bool CutShort() const { return failure == TransferFailure::CutShort; }
};

// The kind of failure of a curl result other than success.
TransferFailure FailureOf(int curlResult);

// One HTTP request, run as a transfer of a TransferPool: HTTP/1.1 with keep-alive, HTTP/2
// where a server offers it over TLS. Redirects are followed (at most 20; hop by hop here when
// the job sends headers of its own, so that each goes only to its hosts), the proxy
// environment is honoured, HTTPS verifies certificates. The callbacks run on the pool's
// thread; onDone exactly once, whatever happens. Cancel may be called from any thread and
// ends the transfer at once.
class HttpTransfer {
 public:
  explicit HttpTransfer(HttpRequest request);
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;
  ~HttpTransfer() noexcept;

  // Called once with the final head, before the first body byte (or at the end when the
  // body is empty); returning false stops the transfer.
  std::function<bool(const HttpHead&)> onHead;
  // Called with each piece of the body; returning false stops the transfer.
  std::function<bool(std::string_view)> onBody;
  std::function<void(const HttpOutcome&)> onDone;

  void Cancel() noexcept;
  bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
  // Still waiting in the pool for its robots.txt or its host's turn: nothing sent yet.
  bool Waiting() const noexcept { return !launched_.load(std::memory_order_acquire); }
  // Blocks until onDone has returned (at once when the transfer never started).
  void WaitDone();
  const HttpRequest& Request() const { return request_; }
  // Where it goes first; not valid for a URL that is no http(s) URL.
  const UrlTarget& Target() const { return startTarget_; }

 private:
  friend class TransferPool;
  // On the pool's thread: the easy handle for this request, or null when none can be made.
  void* Prepare(void* share);
  // On the pool's thread: how it ended; calls onDone and frees the easy handle.
  void Finish(int curlResult);
  // On the pool's thread: ends it before it started, for the reason given.
  void Refuse(TransferFailure failure, std::string message);
  // On the pool's thread, when the handle has ended well: true when it has been set up for
  // the redirect its answer asked for, to run again.
  bool FollowRedirect();
  // Whether the answer with this status is a redirect to follow here; notes it when it is.
  bool NoteRedirect(int32_t status);
  void Started(TransferPool& pool);
  void SetHeaders(const UrlTarget& target);
  void End(HttpOutcome outcome);

  static size_t OnHeaderLine(char* data, size_t size, size_t count, void* self);
  // libcurl's call once connected, before each request is sent (every hop, a reused
  // connection too): refuses an address the request may not reach.
  static int OnConnected(void* self, char* primaryAddress, char* localAddress, int primaryPort,
                         int localPort);
  // The request's server is through its proxy when it is connected to this port.
  bool ThroughProxy(int port) const { return proxyPort_ != 0 && port == proxyPort_; }
  static size_t OnBodyData(char* data, size_t size, size_t count, void* self);
  bool DeliverHead();

  const HttpRequest request_;
  std::string target_;
  UrlTarget startTarget_;
  // Redirects are followed here, not by libcurl: the user's headers are chosen per host.
  bool followsHere_ = false;
  // The answer at hand is a redirect with a Location, followed when it ends (libcurl knows
  // where to only then).
  bool redirectPending_ = false;
  int32_t redirects_ = 0;
  int32_t redirectStatus_ = 0;
  bool tooManyRedirects_ = false;
  bool sendsPost_ = false;  // a POST until a redirect turns it into a GET
  int32_t proxyPort_ = 0;   // of the proxy it may go through; 0: none
  // Set by the pool before it starts: how long after its host's last answer it may go, and
  // what it should tell besides its outcome.
  double paceSeconds_ = 0;
  std::string note_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> launched_{false};
  std::atomic<TransferPool*> pool_{nullptr};
  HttpHead head_;
  bool headDelivered_ = false;
  bool stoppedByCaller_ = false;  // onHead or onBody said stop
  void* easy_ = nullptr;          // CURL* while the pool runs it
  void* headers_ = nullptr;       // curl_slist*
  void* resolve_ = nullptr;       // curl_slist* of the manners' resolve list
  std::string refused_;           // why OnConnected refused the connection
  std::string referer_;
  char errorText_[256] = {};
  std::mutex doneMutex_;
  std::condition_variable doneChanged_;
  bool started_ = false;
  bool done_ = false;
};

// The longest Retry-After that is waited for.
inline constexpr int32_t kMaxRetryAfterSeconds = 120;

// The seconds of a Retry-After value (a number or an HTTP date), at most
// kMaxRetryAfterSeconds; nothing when it says neither.
std::optional<int32_t> RetryAfterSeconds(const std::string& value);
// The seconds a 429 or 503 answer asks to wait; nothing for any other answer.
std::optional<int32_t> RetryAfter(const HttpHead& head);

// The curl text of a failure, said the way a user understands it where libcurl's is
// technical (certificates, protocols, time-outs).
std::string DescribeFailure(int curlResult, std::string_view curlText);

}  // namespace trawlix
