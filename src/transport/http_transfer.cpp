#include "transport/http_transfer.h"

#include <curl/curl.h>

#include <QDateTime>
#include <algorithm>
#include <cstring>

#include "platform/errors.h"
#include "platform/int_conv.h"
#include "platform/text.h"
#include "transport/transfer_pool.h"

namespace trawlix {
namespace {

curl_slist* Append(curl_slist* list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list, line.c_str());
  return grown != nullptr ? grown : list;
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

std::optional<int32_t> RetryAfterSeconds(const std::string& value) {
  int32_t seconds = -1;
  try {
    seconds = StrToInt(value);
  } catch (const TrawlixError&) {
    // An HTTP date ends in "GMT", which the RFC 2822 reader knows as "+0000".
    QString date = QString::fromStdString(value).trimmed();
    if (date.endsWith(" GMT")) date = date.chopped(4) + " +0000";
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid()) return std::nullopt;
    seconds = static_cast<int32_t>(
        std::clamp<qint64>(QDateTime::currentDateTimeUtc().secsTo(when), 0, kMaxRetryAfterSeconds));
  }
  if (seconds < 0) return std::nullopt;
  return std::min(seconds, kMaxRetryAfterSeconds);
}

std::optional<int32_t> RetryAfter(const HttpHead& head) {
  if (head.statusCode != 429 && head.statusCode != 503) return std::nullopt;
  const auto value = head.Header("Retry-After");
  return value ? RetryAfterSeconds(*value) : std::nullopt;
}

std::string DescribeFailure(int curlResult, std::string_view curlText) {
  std::string text(curlText);
  switch (curlResult) {
    case CURLE_PEER_FAILED_VERIFICATION:
      return "certificate is not trusted: " + text;
    case CURLE_SSL_CACERT_BADFILE:
      return "the CA file cannot be read: " + text;
    case CURLE_SSL_CONNECT_ERROR:
      if (ContainsFoldedAscii(text, "application protocol") ||
          ContainsFoldedAscii(text, "no shared cipher") ||
          ContainsFoldedAscii(text, "unsupported protocol") ||
          ContainsFoldedAscii(text, "version")) {
        return "no common protocol: " + text;
      }
      return "TLS handshake failed: " + text;
    case CURLE_OPERATION_TIMEDOUT:
      return "timed out: " + text;
    default:
      return text;
  }
}

TransferFailure FailureOf(int curlResult) {
  switch (curlResult) {
    case CURLE_OK:
      return TransferFailure::None;
    case CURLE_OPERATION_TIMEDOUT:
      return TransferFailure::TimedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return TransferFailure::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      return TransferFailure::Tls;
    case CURLE_PARTIAL_FILE:
      return TransferFailure::CutShort;
    case CURLE_TOO_MANY_REDIRECTS:
      return TransferFailure::TooManyRedirects;
    default:
      return TransferFailure::Other;
  }
}

HttpTransfer::HttpTransfer(HttpRequest request)
    : request_(std::move(request)),
      target_(PercentEncode(request_.url, UrlEscape::ForRequestLine)) {}

HttpTransfer::~HttpTransfer() noexcept {
  if (easy_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(easy_));
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

void HttpTransfer::Started(TransferPool& pool) {
  pool_.store(&pool, std::memory_order_release);
  std::lock_guard lock(doneMutex_);
  started_ = true;
}

void HttpTransfer::Cancel() noexcept {
  cancelled_.store(true, std::memory_order_release);
  if (TransferPool* pool = pool_.load(std::memory_order_acquire)) pool->Wake();
}

void HttpTransfer::WaitDone() {
  std::unique_lock lock(doneMutex_);
  doneChanged_.wait(lock, [this] { return done_ || !started_; });
}

void* HttpTransfer::Prepare(void* share) {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return nullptr;
  easy_ = handle;
  const HttpRequest& request = request_;

  curl_slist* headers = Append(nullptr, "Accept: " + request.acceptTypes);
  if (request.reuseCache) {
    headers = Append(headers, "Pragma:");  // never one of curl's own
  } else {
    headers = Append(headers, "Cache-Control: no-cache");
    headers = Append(headers, "Pragma: no-cache");
  }
  curl_easy_setopt(handle, CURLOPT_URL, target_.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // HTTP/1.1 in the clear, and over TLS an offer of "h2" and "http/1.1".
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Over TLS a new transfer to a host whose connection is being made waits to learn whether
  // it can share it (HTTP/2); in the clear it would only wait for the other to end.
  if (FoldedAscii(request.url.substr(0, 8)) == "https://") {
    curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_SHARE, static_cast<CURLSH*>(share));
  if (request.postData.empty()) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    headers = Append(headers, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.postData.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.postData.data());
  }
  headers_ = headers;
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  if (!request.agent.empty()) curl_easy_setopt(handle, CURLOPT_USERAGENT, request.agent.c_str());
  if (!request.referer.empty()) {
    curl_easy_setopt(handle, CURLOPT_REFERER, request.referer.c_str());
  }
  if (!request.caFile.empty()) {
    // The file adds to what the system trusts.
    curl_easy_setopt(handle, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  if (request.connectTimeOutSeconds > 0) {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(request.connectTimeOutSeconds));
  }
  if (request.stallSeconds > 0) {
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallSeconds));
  }
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeaderLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBodyData);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText_);
  curl_easy_setopt(handle, CURLOPT_PRIVATE, this);
  return handle;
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
  char* effective = nullptr;
  if (curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_EFFECTIVE_URL, &effective) ==
          CURLE_OK &&
      effective != nullptr) {
    head_.url = effective;
  }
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

void HttpTransfer::Finish(int curlResult) {
  auto result = static_cast<CURLcode>(curlResult);
  if (easy_ != nullptr && result == CURLE_OK && !Cancelled()) {
    // An empty body never reached the body callback: the head is complete now.
    if (!DeliverHead()) result = CURLE_WRITE_ERROR;
  }
  HttpOutcome outcome;
  if (Cancelled()) {
    outcome.failure = TransferFailure::Cancelled;
    outcome.code = CURLE_ABORTED_BY_CALLBACK;
    outcome.message = "the transfer was aborted";
  } else if (result != CURLE_OK) {
    outcome.code = static_cast<uint32_t>(result);
    outcome.failure = FailureOf(result);
    outcome.message =
        DescribeFailure(result, errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(result));
    if (stoppedByCaller_) {
      outcome.failure = TransferFailure::StoppedByReceiver;
      outcome.message = "the transfer was stopped by its receiver";
    }
  }
  if (easy_ != nullptr) {
    curl_easy_cleanup(static_cast<CURL*>(easy_));
    easy_ = nullptr;
  }
  if (onDone) onDone(outcome);
  // Nothing of the owner's is called after this.
  onHead = nullptr;
  onBody = nullptr;
  onDone = nullptr;
  std::lock_guard lock(doneMutex_);
  done_ = true;
  doneChanged_.notify_all();
}

}  // namespace trawlix
