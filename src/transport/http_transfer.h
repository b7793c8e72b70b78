#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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
};

// The head of the final response (after redirects).
struct HttpHead {
  std::string raw;  // status line and header lines, each ended by CR LF
  int32_t statusCode = 0;
  std::string url = {};  // where the answer came from, after redirects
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
  Other,
};

// How a transfer ended. `code` is the curl result (0 for success); `message` says why.
struct HttpOutcome {
  uint32_t code = 0;
  std::string message;
  TransferFailure failure = TransferFailure::None;
  bool Ok() const { return failure == TransferFailure::None; }
  bool Cancelled() const { return failure == TransferFailure::Cancelled; }
  bool CutShort() const { return failure == TransferFailure::CutShort; }
};

// The kind of failure of a curl result other than success.
TransferFailure FailureOf(int curlResult);

// One HTTP request, run as a transfer of a TransferPool: HTTP/1.1 with keep-alive, HTTP/2
// where a server offers it over TLS. Redirects are followed (at most 20), the proxy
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
  // Blocks until onDone has returned (at once when the transfer never started).
  void WaitDone();
  const HttpRequest& Request() const { return request_; }

 private:
  friend class TransferPool;
  // On the pool's thread: the easy handle for this request, or null when none can be made.
  void* Prepare(void* share);
  // On the pool's thread: how it ended; calls onDone and frees the easy handle.
  void Finish(int curlResult);
  void Started(TransferPool& pool);

  static size_t OnHeaderLine(char* data, size_t size, size_t count, void* self);
  static size_t OnBodyData(char* data, size_t size, size_t count, void* self);
  bool DeliverHead();

  const HttpRequest request_;
  std::string target_;
  std::atomic<bool> cancelled_{false};
  std::atomic<TransferPool*> pool_{nullptr};
  HttpHead head_;
  bool headDelivered_ = false;
  bool stoppedByCaller_ = false;  // onHead or onBody said stop
  void* easy_ = nullptr;          // CURL* while the pool runs it
  void* headers_ = nullptr;       // curl_slist*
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
