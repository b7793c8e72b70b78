#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trawlix {

// What one request asks for. The URL is sent as given: percent-escapes stay, and only the
// characters a request line does not allow are percent-encoded.
struct HttpRequest {
  std::string url;
  std::string agent;  // empty: no User-Agent header at all
  std::string referer;
  std::string acceptTypes = "*/*";
  bool reuseCache = false;  // false: "Cache-Control: no-cache" and "Pragma: no-cache"
  std::string postData;     // non-empty: a form POST instead of the GET
};

// The head of the final response (after redirects).
struct HttpHead {
  std::string raw;  // status line and header lines, each ended by CR LF
  int32_t statusCode = 0;
  // Last value of a header, blanks around it removed; nothing when absent.
  std::optional<std::string> Header(std::string_view name) const;
};

// How a transfer ended. `code` is the curl result (0 for success); `message` says why.
struct HttpOutcome {
  uint32_t code = 0;
  std::string message;
  bool cancelled = false;
  bool Ok() const { return code == 0 && !cancelled; }
};

// One HTTP/1.0 request on one libcurl easy handle, run on the calling thread. Redirects are
// followed (at most 20), the proxy environment is honoured, HTTPS verifies certificates.
// Cancel() may be called from any thread and ends a transfer blocked in connect, send or
// read at once.
class HttpTransfer {
 public:
  HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;
  ~HttpTransfer() noexcept;

  // Called once with the final head, before the first body byte (or at the end when the
  // body is empty); returning false stops the transfer.
  std::function<bool(const HttpHead&)> onHead;
  // Called with each piece of the body; returning false stops the transfer.
  std::function<bool(std::string_view)> onBody;

  HttpOutcome Perform(const HttpRequest& request);
  void Cancel() noexcept;
  bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

 private:
  static size_t OnHeaderLine(char* data, size_t size, size_t count, void* self);
  static size_t OnBodyData(char* data, size_t size, size_t count, void* self);
  bool DeliverHead();

  void* multi_ = nullptr;  // CURLM*, made on the owner's thread so Cancel can wake it
  std::atomic<bool> cancelled_{false};
  HttpHead head_;
  bool headDelivered_ = false;
  bool stoppedByCaller_ = false;  // onHead or onBody said stop
  void* easy_ = nullptr;          // CURL* while Perform runs
};

}  // namespace trawlix
