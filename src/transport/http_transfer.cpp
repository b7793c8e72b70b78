#include "transport/http_transfer.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/text.h"

namespace trawlix {
namespace {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, CurlSlistDeleter>;

struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

void Append(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown != nullptr) {
    (void)list.release();
    list.reset(grown);
  }
}

}  // namespace

std::optional<std::string> HttpHead::Header(std::string_view name) const {
  std::optional<std::string> value;
  std::string_view rest = raw;
  bool statusLine = true;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (statusLine) {
      statusLine = false;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        EqualsFoldedAscii(TrimBlanks(line.substr(0, colon)), name)) {
      value = std::string(TrimBlanks(line.substr(colon + 1)));
    }
  }
  return value;
}

HttpTransfer::HttpTransfer() {
  InitCurlOnce();
  multi_ = curl_multi_init();
}

HttpTransfer::~HttpTransfer() noexcept {
  if (multi_ != nullptr) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpTransfer::Cancel() noexcept {
  cancelled_.store(true, std::memory_order_release);
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

size_t HttpTransfer::OnHeaderLine(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  std::string_view line(data, size * count);
  // Every response (a redirect, an interim 100, a proxy's CONNECT answer) starts with a
  // status line; only the last one's head is kept.
  if (line.starts_with("HTTP/")) transfer.head_.raw.clear();
  line = TrimBlanks(line);
  if (!line.empty()) transfer.head_.raw.append(line).append("\r\n");
  return size * count;
}

bool HttpTransfer::DeliverHead() {
  if (headDelivered_) return true;
  headDelivered_ = true;
  long status = 0;
  curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_RESPONSE_CODE, &status);
  head_.statusCode = static_cast<int32_t>(status);
  if (onHead && !onHead(head_)) {
    stoppedByCaller_ = true;
    return false;
  }
  return true;
}

size_t HttpTransfer::OnBodyData(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  const size_t bytes = size * count;
  if (transfer.Cancelled() || !transfer.DeliverHead()) return CURL_WRITEFUNC_ERROR;
  if (transfer.onBody && !transfer.onBody(std::string_view(data, bytes))) {
    transfer.stoppedByCaller_ = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

HttpOutcome HttpTransfer::Perform(const HttpRequest& request) {
  HttpOutcome outcome;
  head_ = {};
  headDelivered_ = false;
  stoppedByCaller_ = false;
  auto* multi = static_cast<CURLM*>(multi_);
  EasyHandle easy(curl_easy_init());
  if (multi == nullptr || !easy) {
    outcome.code = CURLE_FAILED_INIT;
    outcome.message = curl_easy_strerror(CURLE_FAILED_INIT);
    return outcome;
  }
  easy_ = easy.get();
  char errorText[CURL_ERROR_SIZE] = {};

  HeaderList headers;
  Append(headers, "Accept: " + request.acceptTypes);
  if (request.reuseCache) {
    Append(headers, "Pragma:");  // never one of curl's own
  } else {
    Append(headers, "Cache-Control: no-cache");
    Append(headers, "Pragma: no-cache");
  }

  const std::string target = PercentEncode(request.url, UrlEscape::ForRequestLine);
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  if (request.postData.empty()) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    Append(headers, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.postData.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.postData.data());
  }
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  if (!request.agent.empty()) curl_easy_setopt(handle, CURLOPT_USERAGENT, request.agent.c_str());
  if (!request.referer.empty()) {
    curl_easy_setopt(handle, CURLOPT_REFERER, request.referer.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeaderLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBodyData);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

  CURLcode result = CURLE_OK;
  curl_multi_add_handle(multi, handle);
  for (;;) {
    if (Cancelled()) break;
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    bool done = false;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  curl_multi_remove_handle(multi, handle);

  if (result == CURLE_OK && !Cancelled()) {
    // An empty body never reached the body callback: the head is complete now.
    if (!DeliverHead()) result = CURLE_WRITE_ERROR;
  }
  easy_ = nullptr;
  if (Cancelled()) {
    outcome.cancelled = true;
    outcome.code = CURLE_ABORTED_BY_CALLBACK;
    outcome.message = "the transfer was aborted";
  } else if (result != CURLE_OK) {
    outcome.code = static_cast<uint32_t>(result);
    outcome.message = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    if (stoppedByCaller_) outcome.message = "the transfer was stopped by its receiver";
  }
  return outcome;
}

}  // namespace trawlix
