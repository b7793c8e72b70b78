/*
 * Carries one HTTP request through a libcurl easy handle to a single outcome. Prepare sets the
 * handle up; while it runs, the callbacks gather the head and pass first it, then the body, to the
 * owner. When the job has header lines for certain hosts, libcurl's own redirect following is off
 * and FollowRedirect readies the same handle for the next hop, so that the lines are chosen anew
 * for each host. Finish turns libcurl's result into an outcome, and End reports it, lets go of the
 * owner's callbacks and wakes whoever waits.
 */
#include "transport/http_transfer.h"

#include <curl/curl.h>

#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/errors.h"
#include "platform/int_conv.h"
#include "platform/text.h"
#include "transport/cookie_jar.h"
#include "transport/private_address.h"
#include "transport/transfer_pool.h"

namespace trawlix {
namespace {

curl_slist* Append(curl_slist* list, const std::string& line) {
  // On failure curl_slist_append returns null and leaves the old list alone. Keeping the old
  // pointer loses only this line, where storing the null would leak the whole list.
  curl_slist* grown = curl_slist_append(list, line.c_str());
  return grown != nullptr ? grown : list;
}

// Used both for libcurl's own following and for the hops FollowRedirect counts, so the limit is
// the same either way.
constexpr long kMaxRedirects = 20;

bool IsRedirect(int32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whether one of lines names the header of line (one the user chose replaces ours).
bool Names(const std::vector<std::string>& lines, std::string_view line) {
  const std::string_view name = line.substr(0, line.find(':'));
  for (const std::string& given : lines) {
    if (EqualsFoldedAscii(TrimBlanks(std::string_view(given).substr(0, given.find(':'))), name)) {
      return true;
    }
  }
  return false;
}

// The port of the proxy a request may go through (the job's, else the environment's for its
// scheme); 0 when it goes direct. A proxy without a port is at libcurl's default for it.
int32_t ProxyPortOf(const HttpRequest& request, const std::string& scheme) {
  std::string proxy;
  const HostManners* manners = request.manners.get();
  if (manners != nullptr && manners->proxy == HostManners::Proxy::None) return 0;
  if (manners != nullptr && manners->proxy == HostManners::Proxy::This) {
    proxy = manners->proxyUrl;
  } else {
    const auto variable = [](const char* name) {
      const char* value = std::getenv(name);
      return value != nullptr ? std::string(value) : std::string();
    };
    // The upper-case HTTP_PROXY is not looked at, which is libcurl's rule too; the other variables
    // are tried in both cases, lower case first.
    proxy = scheme == "https" ? variable("https_proxy") : variable("http_proxy");
    if (proxy.empty() && scheme == "https") proxy = variable("HTTPS_PROXY");
    if (proxy.empty()) proxy = variable("all_proxy");
    if (proxy.empty()) proxy = variable("ALL_PROXY");
  }
  if (proxy.empty()) return 0;
  std::string_view rest = proxy;
  int32_t port = 1080;
  if (const size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    if (FoldedAscii(rest.substr(0, scheme_end)) == "https") port = 443;
    rest.remove_prefix(scheme_end + 3);
  }
  rest = rest.substr(0, rest.find('/'));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  const size_t bracket = rest.rfind(']');
  const size_t colon = rest.rfind(':');
  // A colon inside brackets belongs to an IPv6 address: "[::1]" keeps the default port,
  // "[::1]:3128" gives 3128.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    int32_t given = 0;
    for (const char digit : rest.substr(colon + 1)) {
      // Checking given before it grows keeps it at 655359 or less, so a long run of digits cannot
      // overflow; it ends at the default port instead.
      if (digit < '0' || digit > '9' || given > 65535) return port;
      given = given * 10 + (digit - '0');
    }
    if (given > 0 && given <= 65535) port = given;
  }
  return port;
}

}  // namespace

// Reads the raw head line by line after its status line. When a name occurs more than once the
// last value wins; a header that is there but blank gives an empty string, not nothing.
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
    // StrToInt throws on text that is no number, which is how a date gets to the branch below.
    seconds = StrToInt(value);
  } catch (const TrawlixError&) {
    // An HTTP date ends in "GMT", which the RFC 2822 reader knows as "+0000".
    QString date = QString::fromStdString(value).trimmed();
    if (date.endsWith(" GMT")) date = date.chopped(4) + " +0000";
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid()) return std::nullopt;
    // A date already past gives 0. Clamping while the difference is still 64 bits wide makes the
    // cast to 32 bits fit.
    seconds = static_cast<int32_t>(
        std::clamp<qint64>(QDateTime::currentDateTimeUtc().secsTo(when), 0, kMaxRetryAfterSeconds));
  }
  if (seconds < 0) return std::nullopt;
  return std::min(seconds, kMaxRetryAfterSeconds);
}

std::optional<int32_t> RetryAfter(const HttpHead& head) {
  // Other statuses may carry the header too, but it sets a wait only for these two. The status
  // must already be in the head, where DeliverHead puts it.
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
      // libcurl has one code for every failed handshake, so only its text can tell a mismatch of
      // protocol or cipher from the rest.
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

// Sorts libcurl's codes alone. Cancelled, PrivateAddress and StoppedByReceiver have no code of
// their own here; Finish sets them from the transfer's flags.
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

// Each value here builds on earlier ones: target_ on request_, startTarget_ on target_, proxyPort_
// on startTarget_. Members are initialised in the order the class declares them, so the
// declarations must keep that order. Redirects are followed here only when there are header rules,
// since libcurl would send one fixed list to every hop.
HttpTransfer::HttpTransfer(HttpRequest request)
    : request_(std::move(request)),
      target_(PercentEncode(request_.url, UrlEscape::ForRequestLine)),
      startTarget_(TargetOf(target_)),
      followsHere_(request_.manners && !request_.manners->headers.empty()),
      sendsPost_(!request_.postData.empty()),
      proxyPort_(ProxyPortOf(request_, startTarget_.scheme)) {}

HttpTransfer::~HttpTransfer() noexcept {
  // The handle goes before the lists, because it refers to them without owning them.
  if (easy_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(easy_));
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
  curl_slist_free_all(static_cast<curl_slist*>(resolve_));
}

// libcurl calls this once a connection is ready and before the request is sent on it, so a refusal
// keeps the request from going out. The reason is left in refused_ for Finish.
int HttpTransfer::OnConnected(void* self, char* primaryAddress, char*, int primaryPort, int) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  const auto& refuses = transfer.request_.refusesAddress;
  // On a direct connection the peer's address is the server's own. Through a proxy it is the
  // proxy's, so the host's addresses are looked up below instead.
  if (!transfer.ThroughProxy(primaryPort)) {
    if (!refuses(primaryAddress)) return CURL_PREREQFUNC_OK;
    transfer.refused_ = std::string("refused: its server is at ") + primaryAddress +
                        ", a private address a public page may not reach";
    return CURL_PREREQFUNC_ABORT;
  }
  // The hop at hand: libcurl's own redirects have moved the effective URL on.
  char* effective = nullptr;
  curl_easy_getinfo(static_cast<CURL*>(transfer.easy_), CURLINFO_EFFECTIVE_URL, &effective);
  const UrlTarget target = TargetOf(effective != nullptr ? effective : transfer.target_);
  static const std::vector<std::string> kNone;
  const auto& manners = transfer.request_.manners;
  // The proxy makes its own choice among the host's addresses, so a single refused one is enough
  // to refuse the request.
  for (const std::string& address :
       ResolvedAddresses(target.host, target.port, manners ? manners->resolve : kNone)) {
    if (refuses(address)) {
      transfer.refused_ = "refused: " + target.host + " is at " + address +
                          ", a private address a public page may not reach";
      return CURL_PREREQFUNC_ABORT;
    }
  }
  return CURL_PREREQFUNC_OK;
}

void HttpTransfer::Started(TransferPool& pool) {
  pool_.store(&pool, std::memory_order_release);
  std::lock_guard lock(doneMutex_);
  started_ = true;
}

void HttpTransfer::Cancel() noexcept {
  // The flag is set before the pool is woken, so that the woken thread finds it. Without a pool
  // the flag alone remains, and the checks in FollowRedirect, OnBodyData and Finish see it.
  cancelled_.store(true, std::memory_order_release);
  if (TransferPool* pool = pool_.load(std::memory_order_acquire)) pool->Wake();
}

void HttpTransfer::WaitDone() {
  std::unique_lock lock(doneMutex_);
  // A transfer that never started has no End to wait for, so the wait returns at once instead of
  // hanging.
  doneChanged_.wait(lock, [this] { return done_ || !started_; });
}

void* HttpTransfer::Prepare(void* share) {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return nullptr;
  easy_ = handle;
  const HttpRequest& request = request_;

  curl_easy_setopt(handle, CURLOPT_URL, target_.c_str());
  // Keeps libcurl from using signals for its timeouts, which does not go with several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // HTTP/1.1 in the clear, and over TLS an offer of "h2" and "http/1.1".
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Over TLS a new transfer to a host whose connection is being made waits to learn whether
  // it can share it (HTTP/2); in the clear it would only wait for the other to end.
  if (FoldedAscii(request.url.substr(0, 8)) == "https://") {
    curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
  }
  // request_ keeps the jar alive as long as this transfer, and both End and the destructor clean
  // up the handle before the jar could go.
  if (request.manners && request.manners->cookies) {
    // The job's own engine (with its TLS sessions): its cookies go with its requests alone.
    curl_easy_setopt(handle, CURLOPT_SHARE,
                     static_cast<CURLSH*>(request.manners->cookies->Share()));
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
  } else {
    curl_easy_setopt(handle, CURLOPT_SHARE, static_cast<CURLSH*>(share));
  }
  if (sendsPost_) {
    // The size is given so that a zero byte does not end the body early. libcurl does not copy
    // these bytes: request_ must stay unchanged while the handle lives.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.postData.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.postData.data());
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  // Needs easy_ set above, since SetHeaders works on the member and not on a handle passed to it.
  SetHeaders(startTarget_);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, followsHere_ ? 0L : 1L);
  // With two methods offered, libcurl first asks without credentials and picks one from the
  // server's challenge.
  curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  if (request.manners && request.manners->proxy == HostManners::Proxy::None) {
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
  } else if (request.manners && request.manners->proxy == HostManners::Proxy::This) {
    curl_easy_setopt(handle, CURLOPT_PROXY, request.manners->proxyUrl.c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROXY, request.manners->noProxy.c_str());
  }
  if (request.manners && request.manners->netrc) {
    curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
  }
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (request.manners && request.manners->maxBytesPerSecond > 0) {
    curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE,
                     static_cast<curl_off_t>(request.manners->maxBytesPerSecond));
  }
  if (!request.agent.empty()) curl_easy_setopt(handle, CURLOPT_USERAGENT, request.agent.c_str());
  if (!request.referer.empty()) {
    referer_ = RefererOf(request.referer);  // as browsers send it: no user name, no fragment
    curl_easy_setopt(handle, CURLOPT_REFERER, referer_.c_str());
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
  if (request.totalSeconds > 0) {
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(request.totalSeconds));
  }
  if (request.stallSeconds > 0) {
    // Less than one byte a second for stallSeconds ends the transfer as timed out, however long a
    // transfer that still moves may take.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallSeconds));
  }
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeaderLine);
  // The handle keeps this pointer for its callbacks, so the transfer must stay at one address
  // until the handle is cleaned up.
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBodyData);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  // libcurl writes its error text here until the handle is gone; Finish reads it before End cleans
  // up.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText_);
  curl_easy_setopt(handle, CURLOPT_PRIVATE, this);
  // The list must outlive the handle, so it is kept in resolve_ and freed by the destructor. A
  // second Prepare takes the list already built.
  if (request.manners && !request.manners->resolve.empty() && resolve_ == nullptr) {
    curl_slist* resolve = nullptr;
    for (const std::string& entry : request.manners->resolve) resolve = Append(resolve, entry);
    resolve_ = resolve;
  }
  if (resolve_ != nullptr) curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve_);
  // OnConnected calls refusesAddress without testing it, so it is installed only when there is
  // one.
  if (request.refusesAddress) {
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &HttpTransfer::OnConnected);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, this);
  }
  return handle;
}

// Runs for the first request and again for every hop followed here. It replaces the header list
// and the login as a whole, so that nothing meant for the previous host stays on the handle.
void HttpTransfer::SetHeaders(const UrlTarget& target) {
  const HttpRequest& request = request_;
  const std::vector<std::string> chosen =
      request.manners ? request.manners->HeadersFor(target.host) : std::vector<std::string>{};
  std::vector<std::string> ours = {"Accept: " + request.acceptTypes};
  if (request.reuseCache) {
    ours.emplace_back("Pragma:");  // never one of curl's own
  } else {
    ours.emplace_back("Cache-Control: no-cache");
    ours.emplace_back("Pragma: no-cache");
  }
  if (sendsPost_) ours.emplace_back("Content-Type: application/x-www-form-urlencoded");
  curl_slist* headers = nullptr;
  for (const std::string& line : ours) {
    // A chosen "Accept: text/html" drops our own Accept line, so the header is not sent twice.
    if (!Names(chosen, line)) headers = Append(headers, line);
  }
  for (const std::string& line : chosen) headers = Append(headers, line);
  CURL* handle = static_cast<CURL*>(easy_);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  // The job's login goes to its own origin alone (scheme, host and port: libcurl's own
  // redirects keep to that rule too), and only to a server that asks for it.
  const auto& login = request.manners ? request.manners->login : std::nullopt;
  if (login && LoginFor(*login, target)) {
    curl_easy_setopt(handle, CURLOPT_USERNAME, login->user.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, login->password.c_str());
  } else {
    // Takes off what an earlier hop may have set when this hop is at another origin.
    curl_easy_setopt(handle, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(handle, CURLOPT_PASSWORD, nullptr);
  }
  // The old list is freed only now that the handle points to the new one.
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
  headers_ = headers;
}

bool HttpTransfer::NoteRedirect(int32_t status) {
  // A redirect status without a Location leads nowhere and counts as an ordinary answer. Once
  // noted, the redirect stays pending until FollowRedirect or Finish clears it, so asking again
  // does no harm.
  if (followsHere_ && IsRedirect(status) && head_.Header("Location")) {
    redirectPending_ = true;
    redirectStatus_ = status;
  }
  return redirectPending_;
}

// Returns true when the handle is ready to run again for the next hop. On false the transfer is
// over, and Finish works out from the flags left here how it ended.
bool HttpTransfer::FollowRedirect() {
  if (easy_ != nullptr && !redirectPending_ && !headDelivered_) {
    // An empty body never reached the body callback: its head says whether it redirects.
    long status = 0;
    curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_RESPONSE_CODE, &status);
    NoteRedirect(static_cast<int32_t>(status));
  }
  if (!redirectPending_ || Cancelled() || easy_ == nullptr) return false;
  CURL* handle = static_cast<CURL*>(easy_);
  char* location = nullptr;
  // With its own following off, libcurl still works out where the redirect leads, with a relative
  // Location made absolute.
  if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
      location == nullptr) {
    return false;
  }
  const UrlTarget next = TargetOf(location);
  if (!next.Valid()) return false;  // another scheme: ends with the redirect as its answer
  // The hop is counted before it is taken: a count of 20 still goes on, 21 stops, and Finish
  // reports it as libcurl's own too-many-redirects error.
  if (++redirects_ > kMaxRedirects) {
    tooManyRedirects_ = true;
    return false;
  }
  // Copied before the handle is changed, as location points into memory the handle owns.
  target_ = location;
  redirectPending_ = false;
  head_ = HttpHead{};
  headDelivered_ = false;
  // As browsers do, a POST answered by 301, 302 or 303 goes on as a GET.
  if (sendsPost_ && redirectStatus_ != 307 && redirectStatus_ != 308) {
    // Cleared before SetHeaders runs below, which would otherwise still send the form's
    // Content-Type with the GET. A 307 or 308 skips this and posts the same body again.
    sendsPost_ = false;
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_URL, target_.c_str());
  SetHeaders(next);
  return true;
}

// Ends the transfer without a libcurl result: the code is 0, so the failure kind is what tells
// this from success. The owner's onDone is called as for any other end.
void HttpTransfer::Refuse(TransferFailure failure, std::string message) {
  End(HttpOutcome{.code = 0, .message = std::move(message), .failure = failure});
}

size_t HttpTransfer::OnHeaderLine(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  std::string_view line(data, size * count);
  // Every response (a redirect, an interim 100, a proxy's CONNECT answer) starts with a
  // status line; only the last one's head is kept.
  if (line.starts_with("HTTP/")) transfer.head_.raw.clear();
  line = TrimBlanks(line);
  // The blank line that closes a head is left out and every other line ends in CR LF, so raw
  // starts with the status line, which Header counts on.
  if (!line.empty()) transfer.head_.raw.append(line).append("\r\n");
  // Any other count would make libcurl fail the transfer.
  return size * count;
}

// Hands the head to the owner once, on the first body bytes or, when there are none, from Finish.
// False means the owner wants no more.
bool HttpTransfer::DeliverHead() {
  if (headDelivered_) return true;
  headDelivered_ = true;
  long status = 0;
  curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_RESPONSE_CODE, &status);
  head_.statusCode = static_cast<int32_t>(status);
  // A redirect followed here is not an answer for the owner: its body is dropped.
  if (NoteRedirect(head_.statusCode)) return true;
  char* effective = nullptr;
  if (curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_EFFECTIVE_URL, &effective) ==
          CURLE_OK &&
      effective != nullptr) {
    // When libcurl followed redirects itself, this is the last hop's URL and not the one first
    // asked for.
    head_.url = effective;
  }
  char* address = nullptr;
  long port = 0;
  curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_PRIMARY_PORT, &port);
  if (curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_PRIMARY_IP, &address) == CURLE_OK &&
      address != nullptr && !ThroughProxy(static_cast<int>(port))) {
    head_.address = address;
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
  // The error return makes libcurl end the transfer as a failed write. Finish looks at the flags
  // to tell a cancel from a stop by the owner.
  if (transfer.Cancelled() || !transfer.DeliverHead()) return CURL_WRITEFUNC_ERROR;
  // Claiming the bytes of a redirect's body as taken lets the transfer run to its proper end,
  // after which the next hop can start.
  if (transfer.redirectPending_) return bytes;
  if (transfer.onBody && !transfer.onBody(std::string_view(data, bytes))) {
    transfer.stoppedByCaller_ = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

// Several causes can hold at once, so their order decides: a cancel comes before a refused
// address, and that before libcurl's own code, since the first two show up in libcurl as mere
// callback errors.
void HttpTransfer::Finish(int curlResult) {
  auto result = static_cast<CURLcode>(curlResult);
  if (tooManyRedirects_ && result == CURLE_OK) {
    result = CURLE_TOO_MANY_REDIRECTS;
    std::snprintf(errorText_, sizeof errorText_, "Maximum (%ld) redirects followed", kMaxRedirects);
  } else if (easy_ != nullptr && result == CURLE_OK && !Cancelled()) {
    if (redirectPending_) {
      // A redirect not followed (to another scheme) is the answer after all.
      redirectPending_ = false;
      // With this still set, DeliverHead would note the same redirect again and keep the head from
      // the owner.
      followsHere_ = false;
      headDelivered_ = false;
    }
    // An empty body never reached the body callback: the head is complete now.
    if (!DeliverHead()) result = CURLE_WRITE_ERROR;
  }
  HttpOutcome outcome;
  if (Cancelled()) {
    outcome.failure = TransferFailure::Cancelled;
    outcome.code = CURLE_ABORTED_BY_CALLBACK;
    outcome.message = "the transfer was aborted";
  } else if (!refused_.empty()) {
    outcome.failure = TransferFailure::PrivateAddress;
    outcome.code = static_cast<uint32_t>(result);
    outcome.message = refused_;
  } else if (result != CURLE_OK) {
    outcome.code = static_cast<uint32_t>(result);
    outcome.failure = FailureOf(result);
    // libcurl may fail without writing a text; the code's general description then stands in.
    outcome.message =
        DescribeFailure(result, errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(result));
    // The code stays libcurl's write error; only the kind and the message say that the owner
    // stopped it.
    if (stoppedByCaller_) {
      outcome.failure = TransferFailure::StoppedByReceiver;
      outcome.message = "the transfer was stopped by its receiver";
    }
  }
  End(std::move(outcome));
}

void HttpTransfer::End(HttpOutcome outcome) {
  // Cleaned up before onDone, so no libcurl callback can reach the owner after the outcome. The
  // null keeps the destructor from freeing the handle twice.
  if (easy_ != nullptr) {
    curl_easy_cleanup(static_cast<CURL*>(easy_));
    easy_ = nullptr;
  }
  if (outcome.note.empty()) outcome.note = std::move(note_);
  // Called before done_ is set, so whoever returns from WaitDone knows the outcome was delivered.
  // For the same reason onDone must not wait for this transfer: it would wait for itself.
  if (onDone) onDone(outcome);
  // Nothing of the owner's is called after this.
  onHead = nullptr;
  // Dropping the callbacks also frees what they captured, before a waiter is let go.
  onBody = nullptr;
  onDone = nullptr;
  std::lock_guard lock(doneMutex_);
  done_ = true;
  // Notified under the lock, so a waiter that goes on to destroy the transfer cannot do so before
  // this call has returned.
  doneChanged_.notify_all();
}

}  // namespace trawlix
