/*
 * Loads one page in a browser context of its own and collects the links and images of the DOM it
 * ends up with. Start opens the context and navigates; from then on the browser's requests stop in
 * OnRequest, which refuses them or answers them from the page's document, a remembered redirect or
 * the transport. The load event starts the scroll timer, and Scroll, Settle and WalkDom follow one
 * another once the page is at its end and quiet. Every ending shown here, good or bad, goes
 * through Finish, which reports once. Callbacks that can outlive the session hold a weak alive_
 * and check it before touching anything else.
 */
#include "render/render_session.h"

#include <arpa/inet.h>

#include <QJsonArray>
#include <QJsonValue>
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/text.h"
#include "transport/web_url.h"

namespace trawlix {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kScrollStep{150};
// Counted from the last request that began or ended, and longer than several scroll steps, so a
// page that loads in short bursts is not taken as finished between two of them.
constexpr milliseconds kQuietTime{700};
// The page's height has not grown for this many steps at its bottom.
constexpr int kSteadySteps = 2;
// What one render keeps of the images the browser fetched, for their downloads; past it an
// image is fetched again when it is downloaded.
constexpr size_t kMaxKeptBytes = size_t{64} << 20;

// Scrolls by 0.9 of the viewport; gives the page's height and whether its end is in view.
constexpr char kScrollScript[] = R"JS((() => {
  const root = document.scrollingElement || document.documentElement;
  const height = Math.max(root ? root.scrollHeight : 0, document.body ? document.body.scrollHeight : 0);
  window.scrollBy(0, Math.max(1, Math.floor(window.innerHeight * 0.9)));
  return [height, Math.ceil(window.scrollY + window.innerHeight) >= height];
})())JS";

// Resolves after two animation frames, or after half a second where frames do not come.
constexpr char kSettleScript[] = R"JS(new Promise((done) => {
  requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
  setTimeout(() => done(false), 500);
}))JS";

// Every image place and link of the final DOM, inside open shadow roots and the documents
// of same-origin frames: [tag, attribute, value, base URL] each.
constexpr char kWalkScript[] = R"JS((() => {
  const found = [];
  const add = (tag, attribute, value, base) => {
    value = value ? String(value) : '';
    // A data: URL is no link; a value longer than any link is none either.
    if (value && value.length <= 8192 && !value.startsWith('data:') && found.length < 50000) {
      found.push([tag, attribute, value, base]);
    }
  };
  const walk = (root, base) => {
    for (const element of root.querySelectorAll('*')) {
      const tag = element.localName;
      if (tag === 'img') {
        add(tag, 'src', element.currentSrc || element.getAttribute('src'), base);
        add(tag, 'srcset', element.getAttribute('srcset'), base);
      } else if (tag === 'source') {
        add(tag, 'srcset', element.getAttribute('srcset'), base);
        add(tag, 'src', element.getAttribute('src'), base);
      } else if (tag === 'a' || tag === 'area') {
        add(tag, 'href', element.getAttribute('href'), base);
      }
      if (element.shadowRoot) walk(element.shadowRoot, base);
      if (tag === 'iframe' || tag === 'frame') {
        let inner = null;
        try { inner = element.contentDocument; } catch (error) {}
        if (inner) walk(inner, inner.baseURI);
      }
    }
  };
  walk(document, document.baseURI);
  return found;
})())JS";

// Headers of an answer the browser must not be given: the transport has decoded and joined
// the body already, and the browser keeps no cookies of its own.
bool DroppedHeader(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kDropped = {
      "content-length", "content-encoding", "transfer-encoding", "connection",
      "keep-alive",     "set-cookie",       "set-cookie2",       "alt-svc"};
  // Names are compared whole and folded, so "Content-Encoding" is dropped. Passed on, it would
  // make the browser decode a body that is already plain.
  const std::string folded = FoldedAscii(name);
  for (const std::string_view dropped : kDropped) {
    if (folded == dropped) return true;
  }
  return false;
}

// Turns a raw response head into the name and value pairs that Fetch.fulfillRequest takes.
// Repeated names stay separate entries, in their order; a head without a line break gives an empty
// list.
QJsonArray HeadersOf(const std::string& head) {
  QJsonArray headers;
  size_t start = head.find('\n');  // past the status line
  while (start != std::string::npos && start + 1 < head.size()) {
    const size_t end = head.find('\n', start + 1);
    // start is the line break before the line, end the one after it. In "S\nA: b\n" they are 1 and
    // 6, so the line starts at 2 and is 6 - 1 - 1 = 4 characters long: "A: b". A last line without
    // a break runs to the end of the head, and start then ends the loop.
    std::string_view line(head.data() + start + 1,
                          (end == std::string::npos ? head.size() : end) - start - 1);
    start = end;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t colon = line.find(':');
    // This also skips the blank line that closes the head.
    if (colon == std::string_view::npos || colon == 0) continue;
    const std::string_view name = TrimBlanks(line.substr(0, colon));
    if (DroppedHeader(name)) continue;
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    const auto text = [](std::string_view bytes) {
      return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    };
    headers.append(QJsonObject{{"name", text(name)}, {"value", text(value)}});
  }
  return headers;
}

// Header names come in whatever case the browser uses, so a plain lookup by key could miss one. A
// missing header gives an empty string, the same as an empty one.
QString HeaderValue(const QJsonObject& headers, const QString& name) {
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value().toString();
  }
  return {};
}

// The fragment is not sent to the server, so /a#top and /a name the same document; comparing them
// whole would look like a redirect or a navigation away.
std::string WithoutFragment(const std::string& url) {
  const size_t hash = url.find('#');
  return hash == std::string::npos ? url : url.substr(0, hash);
}

// Each shift leaves just the network part of a range to compare. A first octet of 172 and a second
// of 20 (0xAC, 0x14) give 0xAC1 and match; a second octet of 32 gives 0xAC2 and does not. The last
// test keeps ten bits: 100 * 4 + 1 = 401, which is 100 followed by a second octet of 64 to 127.
bool PrivateIpv4(const in_addr& address) {
  const uint32_t ip = ntohl(address.s_addr);
  return (ip >> 24) == 127 || (ip >> 24) == 10 || (ip >> 24) == 0 || (ip >> 20) == 0xAC1 ||
         (ip >> 16) == 0xC0A8 || (ip >> 16) == 0xA9FE || (ip >> 22) == (100u << 2 | 1u);
}

}  // namespace

// Goes by the host as it is written in the URL and looks no name up. A URL that does not parse
// gives false.
bool IsPrivateHost(const std::string& url) {
  const std::optional<WebUrl> parsed = ParseWebUrl(url);
  if (!parsed) return false;
  std::string host = parsed->host;
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return PrivateIpv4(v4);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    // A URL writes an IPv6 host in brackets, which inet_pton does not take.
    host = host.substr(1, host.size() - 2);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6))
      return true;
    // The mask clears the lowest bit, so first bytes 0xFC and 0xFD both match.
    if ((v6.s6_addr[0] & 0xFE) == 0xFC) return true;  // unique local
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      in_addr mapped{};
      // The last four bytes hold the IPv4 address in network order, as in_addr does, so they are
      // copied unswapped and judged by the same ranges.
      std::memcpy(&mapped, &v6.s6_addr[12], sizeof mapped);
      return PrivateIpv4(mapped);
    }
  }
  return false;
}

RenderSession::RenderSession(BrowserProcess& browser, PageFetcher& transport, RenderJob job,
                             Done done)
    : browser_(&browser), transport_(transport), job_(std::move(job)), done_(std::move(done)) {
  // Settled once for the whole render: a public page may not load from private hosts, while a page
  // that is itself on a private host may.
  pagePublic_ = !IsPrivateHost(job_.pageUrl);
  scrollTimer_.setInterval(kScrollStep);
  QObject::connect(&scrollTimer_, &QTimer::timeout, [this] { Scroll(); });
  timeout_.setSingleShot(true);
  QObject::connect(&timeout_, &QTimer::timeout, [this] { OnTimeout(); });
}

RenderSession::~RenderSession() {
  // Must come first: a transport that reports a cancelled fetch from inside Cancel would otherwise
  // erase from fetches_ while the loop below walks it.
  alive_.reset();
  for (const auto& [id, request] : fetches_) transport_.Cancel(id);
  // Null after Lost: the browser's routes and context are then no longer this session's to clear.
  if (browser_ == nullptr) return;
  for (const QString& session : sessions_) browser_->Unroute(session);
  if (!context_.isEmpty() && !browser_->Pipe().Failed()) {
    browser_->Pipe().Send("Target.disposeBrowserContext", {{"browserContextId", context_}});
  }
}

void RenderSession::Send(const QString& method, const QJsonObject& params, const QString& session,
                         std::function<void(const QJsonObject& result)> then) {
  // Sends a command the render depends on: a refusal ends the render with a note, and then runs
  // only on success. Use SendQuiet where a refusal is harmless.
  if (browser_ == nullptr) return;
  browser_->Pipe().Send(
      method, params, session,
      [this, alive = std::weak_ptr<bool>(alive_), method, then = std::move(then)](
          const QJsonObject& result, const QString& error) {
        // Lost clears browser_ and finishes at once, so the finished_ test also keeps browser_
        // from being null on the next line.
        if (alive.expired() || finished_) return;
        browser_->MarkAnswered();
        if (!error.isEmpty()) {
          Finish("the browser refused " + method.toStdString() + ": " + error.toStdString());
          return;
        }
        if (then) then(result);
      });
}

void RenderSession::Start() {
  // Started before the first command, so the time limit covers the setup as well as the page.
  timeout_.start(job_.timeout);
  Send("Target.createBrowserContext", {{"disposeOnDetach", true}}, {},
       [this](const QJsonObject& result) {
         context_ = result.value("browserContextId").toString();
         Send("Browser.setDownloadBehavior", {{"behavior", "deny"}, {"browserContextId", context_}},
              {});
         // Each step needs the id the one before it returned, hence the nesting. The target opens
         // on about:blank so that interception is in place before the page's own first request.
         Send("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", context_}}, {},
              [this](const QJsonObject& target) {
                target_ = target.value("targetId").toString();
                Send("Target.attachToTarget", {{"targetId", target_}, {"flatten", true}}, {},
                     [this](const QJsonObject& attached) {
                       pageSession_ = attached.value("sessionId").toString();
                       AttachedTo(pageSession_);
                       Navigate();
                     });
              });
       });
}

void RenderSession::SendQuiet(const QString& method, const QJsonObject& params,
                              const QString& session) {
  // Without a reply handler an error goes unnoticed, and so does a missing effect.
  if (browser_ != nullptr) browser_->Pipe().Send(method, params, session);
}

void RenderSession::AttachedTo(const QString& session) {
  sessions_.insert(session);
  // Routed before the commands below, so the events they set off already have a receiver.
  browser_->Route(session,
                  [this, alive = std::weak_ptr<bool>(alive_)](
                      const QString& method, const QJsonObject& params, const QString& from) {
                    if (!alive.expired()) OnEvent(method, params, from);
                  });
  // Every request of the page, its frames and its workers stops here first.
  // A frame or worker target may not know every domain: what it refuses is no fault.
  SendQuiet(
      "Fetch.enable",
      {{"patterns", QJsonArray{QJsonObject{{"urlPattern", "*"}, {"requestStage", "Request"}}}}},
      session);
  // A new frame or worker target waits at its start until OnEvent has attached to it; otherwise
  // its first requests could pass before Fetch.enable reaches it.
  SendQuiet("Target.setAutoAttach",
            {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, session);
}

void RenderSession::Navigate() {
  Send("Emulation.setUserAgentOverride", {{"userAgent", QString::fromStdString(job_.agent)}},
       pageSession_);
  // Without the Page domain no load event arrives, and scrolling would not start; it has to be on
  // before the navigation.
  Send("Page.enable", {}, pageSession_);
  Send("Page.navigate", {{"url", QString::fromStdString(job_.pageUrl)}}, pageSession_,
       [this](const QJsonObject& result) {
         const QString error = result.value("errorText").toString();
         if (!error.isEmpty())
           Finish("the browser could not load the page: " + error.toStdString());
       });
}

void RenderSession::OnEvent(const QString& method, const QJsonObject& params,
                            const QString& session) {
  if (finished_) return;
  if (method == "Fetch.requestPaused") {
    OnRequest(params, session);
  } else if (method == "Page.loadEventFired" && session == pageSession_) {
    // Only the first load event starts the scrolling.
    if (!loaded_) {
      loaded_ = true;
      scrollTimer_.start();
    }
  } else if (method == "Target.attachedToTarget") {
    const QString child = params.value("sessionId").toString();
    if (child.isEmpty()) return;
    AttachedTo(child);
    // Sent after AttachedTo, so interception is asked for before the target runs. Without it the
    // target would stay paused.
    SendQuiet("Runtime.runIfWaitingForDebugger", {}, child);
  } else if (method == "Inspector.targetCrashed" && session == pageSession_) {
    Finish("the page crashed in the browser");
  }
}

void RenderSession::OnRequest(const QJsonObject& params, const QString& session) {
  // A paused request waits in the browser until it is fulfilled or failed, so each way out of this
  // method must answer it, now or from the transport's callback.
  const QString requestId = params.value("requestId").toString();
  const QJsonObject request = params.value("request").toObject();
  const std::string url = request.value("url").toString().toStdString();
  const QString method = request.value("method").toString();
  const QString type = params.value("resourceType").toString();
  const QJsonObject headers = request.value("headers").toObject();
  lastBusy_ = Clock::now();

  // A cross-origin request's preflight is answered here: the request itself still has to
  // pass the server's own CORS answer.
  if (method == "OPTIONS" && !HeaderValue(headers, "Access-Control-Request-Method").isEmpty()) {
    const QString origin = HeaderValue(headers, "Origin");
    // The origin is echoed because browsers do not accept "*" for requests with credentials; Vary
    // marks the answer as belonging to that origin.
    QJsonArray allow{QJsonObject{{"name", "Access-Control-Allow-Origin"},
                                 {"value", origin.isEmpty() ? "*" : origin}},
                     QJsonObject{{"name", "Access-Control-Allow-Methods"}, {"value", "GET, HEAD"}},
                     QJsonObject{{"name", "Access-Control-Allow-Credentials"}, {"value", "true"}},
                     QJsonObject{{"name", "Vary"}, {"value", "Origin"}}};
    const QString asked = HeaderValue(headers, "Access-Control-Request-Headers");
    if (!asked.isEmpty()) {
      allow.append(QJsonObject{{"name", "Access-Control-Allow-Headers"}, {"value", asked}});
    }
    Fulfil(requestId, session, 204, allow, {});
    return;
  }
  // The transport request below carries no method or body, so a POST could not be passed on. A
  // HEAD is fetched like a GET and loses its body in Answer.
  if (method != "GET" && method != "HEAD") return Refuse(requestId, session, "BlockedByClient");
  const std::string scheme = SchemeOf(url);
  if (scheme != "http" && scheme != "https") return Refuse(requestId, session, "BlockedByClient");
  if (type == "Media") return Refuse(requestId, session, "BlockedByClient");
  // Frames inside the page load as type Document too; the main frame is the one whose id equals
  // the target's id.
  const bool mainDocument = type == "Document" && params.value("frameId").toString() == target_;
  if (mainDocument && WithoutFragment(url) != WithoutFragment(job_.pageUrl)) {
    return Refuse(requestId, session, "Aborted");  // a navigation away from the page
  }
  if (job_.allowed && !job_.allowed(url)) return Refuse(requestId, session, "BlockedByClient");
  if (pagePublic_ && IsPrivateHost(url)) return Refuse(requestId, session, "AddressUnreachable");

  const bool image = type == "Image";
  if (mainDocument) {
    return Answer(requestId, session, url, method, false, job_.document);
  }
  // Looked up after the checks above, so the target of a redirect has to pass them like any other
  // URL. The entry is used once; a later request for the URL is fetched anew.
  if (const auto waiting = redirected_.find(url); waiting != redirected_.end()) {
    const PageResult answer = std::move(waiting->second);
    redirected_.erase(waiting);
    return Answer(requestId, session, url, method, image, answer);
  }
  PageRequest fetch{.url = url,
                    .agent = job_.agent,
                    .referer = HeaderValue(headers, "Referer").toStdString(),
                    .caFile = job_.caFile,
                    .maxBodyBytes = job_.maxBodyBytes,
                    .manners = job_.manners};
  const FetchId id = transport_.Fetch(
      std::move(fetch), [this, alive = std::weak_ptr<bool>(alive_), requestId, session, url, method,
                         image](FetchId ended, PageResult& result) {
        if (alive.expired()) return;
        // Erased even when the session has finished, and before the answer, so fetches_ holds just
        // what is still under way.
        fetches_.erase(ended);
        lastBusy_ = Clock::now();
        if (finished_) return;
        if (!result.received) return Refuse(requestId, session, "Failed");
        Answer(requestId, session, url, method, image, result);
      });
  // Added once Fetch has returned, so the transport must not call back from inside Fetch: the
  // entry would then never be erased and Quiet would stay false.
  fetches_.emplace(id, std::make_pair(requestId, session));
}

void RenderSession::Answer(const QString& requestId, const QString& session, const std::string& url,
                           const QString& method, bool image, const PageResult& result) {
  if (!result.finalUrl.empty() && WithoutFragment(result.finalUrl) != WithoutFragment(url)) {
    // The transport followed a redirect: the browser is told so, and its next request for
    // the new URL gets this answer.
    redirected_[result.finalUrl] = result;
    // For a request for /a that ended at /b, the browser gets a 302 to /b, and its request for /b
    // then finds the stored answer. Handing it the body under /a would make relative links in it
    // resolve against the wrong URL.
    Fulfil(requestId, session, 302,
           QJsonArray{QJsonObject{{"name", "Location"},
                                  {"value", QString::fromStdString(result.finalUrl)}}},
           {});
    return;
  }
  if (image || FoldedAscii(TrimBlanks(result.contentType)).starts_with("image/")) {
    // An image asked for several times gives one link. It is noted here because the final DOM may
    // not name it, as with a background set in a style sheet.
    if (requestedImages_.insert(url).second) {
      RenderedLink link{.tag = "request", .attribute = "request", .value = url};
      // A whole answer, as it was on the wire, is kept for the image's download.
      if (method == "GET" && result.statusCode == 200 && !result.truncated &&
          !HttpHead{.raw = result.head}.Header("Content-Encoding") &&
          keptBytes_ + result.body.size() <= kMaxKeptBytes) {
        // An image that does not fit keeps its link but no body. With 60 MiB kept, one of 5 MiB is
        // left out, and a later one of 4 MiB still goes in.
        keptBytes_ += result.body.size();
        link.fetched = std::make_shared<const PageResult>(result);
      }
      outcome_.links.push_back(std::move(link));
    }
  }
  // A status outside the HTTP range, such as 0, becomes 200 so that the browser still gets an
  // answer it can take.
  const int32_t status =
      result.statusCode >= 100 && result.statusCode <= 599 ? result.statusCode : 200;
  Fulfil(requestId, session, status, HeadersOf(result.head),
         method == "HEAD" ? std::string() : result.body);
}

void RenderSession::Fulfil(const QString& requestId, const QString& session, int32_t status,
                           const QJsonArray& headers, const std::string& body) {
  QJsonObject params{
      {"requestId", requestId}, {"responseCode", status}, {"responseHeaders", headers}};
  // The protocol wants the body in base64. fromRawData does not copy, which is fine here because
  // body outlives the conversion.
  if (!body.empty()) {
    params.insert(
        "body",
        QString::fromLatin1(
            QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())).toBase64()));
  }
  // A request whose frame has gone meanwhile is refused by the browser: no fault of the page.
  SendQuiet("Fetch.fulfillRequest", params, session);
}

void RenderSession::Refuse(const QString& requestId, const QString& session, const char* reason) {
  // The reason must be one of the protocol's own error names. With any other the command itself is
  // refused, unnoticed, and the request stays paused.
  SendQuiet("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", reason}}, session);
}

bool RenderSession::Quiet() const {
  // Both parts are needed: a slow fetch may have been running far longer than the quiet time, and
  // a script may ask for more just after the last one ended.
  return fetches_.empty() && Clock::now() - lastBusy_ >= kQuietTime;
}

void RenderSession::Scroll() {
  // The timer keeps firing while a step is unanswered; those ticks are skipped, so a slow page
  // gets fewer steps rather than a queue of them.
  if (scrolling_ || walking_ || finished_) return;
  scrolling_ = true;
  Send("Runtime.evaluate", {{"expression", kScrollScript}, {"returnByValue", true}}, pageSession_,
       [this](const QJsonObject& result) {
         scrolling_ = false;
         // If the script failed there is no array: height reads as 0 and atBottom as false, and
         // the scrolling goes on until the timeout.
         const QJsonArray value = result.value("result").toObject().value("value").toArray();
         const auto height = static_cast<int64_t>(value.at(0).toDouble());
         const bool atBottom = value.at(1).toBool();
         // Steps count once the bottom is in view: what it shows may still load more.
         if (height > lastHeight_ || !atBottom) {
           lastHeight_ = std::max(lastHeight_, height);
           steadySteps_ = 0;
         } else {
           // With a height of 3000 and a viewport of 1000, the steps end at 1900, 2800 and 3000.
           // The third is the first to count, and the fourth makes two, if the height has not
           // grown.
           ++steadySteps_;
         }
         if (atBottom && steadySteps_ >= kSteadySteps && Quiet()) Settle();
       });
}

void RenderSession::Settle() {
  // What the last scroll brought into view is loaded on the page's next frames (lazy
  // loaders run there): two frames more, or half a second where no frame comes, and the
  // page is still quiet, or the scroll goes on.
  scrolling_ = true;
  // Compared with lastBusy_ below. A request that came and went 200 ms after this, with the
  // script's reply a second late, leaves the page quiet by the clock, yet it may have added
  // content, so the scroll goes on.
  const Clock::time_point asked = Clock::now();
  Send("Runtime.evaluate",
       {{"expression", kSettleScript}, {"awaitPromise", true}, {"returnByValue", true}},
       pageSession_, [this, asked](const QJsonObject&) {
         scrolling_ = false;
         if (fetches_.empty() && lastBusy_ < asked && Quiet()) {
           WalkDom();
         } else {
           // The timer is still running: two fresh steady steps are needed before the next try.
           steadySteps_ = 0;
         }
       });
}

void RenderSession::WalkDom() {
  // The timeout can start the walk while a settle script is still pending; that script's reply
  // then ends here.
  if (walking_) return;
  walking_ = true;
  scrollTimer_.stop();
  Send("Runtime.evaluate", {{"expression", kWalkScript}, {"returnByValue", true}}, pageSession_,
       [this](const QJsonObject& result) {
         const QJsonArray found = result.value("result").toObject().value("value").toArray();
         for (const auto& item : found) {
           // Reading past the end of a short array gives an undefined value, which turns into an
           // empty string.
           const QJsonArray fields = item.toArray();
           outcome_.links.push_back({.tag = fields.at(0).toString().toStdString(),
                                     .attribute = fields.at(1).toString().toStdString(),
                                     .value = fields.at(2).toString().toStdString(),
                                     .base = fields.at(3).toString().toStdString()});
         }
         // The empty note leaves one set by the timeout in place; a render that ended in time has
         // none.
         Finish({});
       });
}

void RenderSession::Lost(const std::string& why) {
  // Cleared before Finish, because done may destroy the session and the destructor must not use
  // the lost browser.
  browser_ = nullptr;
  Finish("the browser was lost (" + why + "): the page is taken as it came");
}

void RenderSession::OnTimeout() {
  // A render cut short still walks what the page has built so far, while its browser answers.
  outcome_.note =
      "the render took longer than " +
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(job_.timeout).count()) +
      " s: the page is taken as far as it came";
  scrollTimer_.stop();
  // The timer fires once. A walk that gets no answer after this is ended by the pipe's own
  // deadline, whose fault arrives through Lost.
  if (!walking_) WalkDom();
}

void RenderSession::Finish(const std::string& note) {
  if (finished_) return;
  finished_ = true;
  scrollTimer_.stop();
  timeout_.stop();
  // The first note wins: after a timeout, a refused walk does not replace the explanation already
  // there.
  if (outcome_.note.empty()) outcome_.note = note;
  // The ids are copied because Cancel may call back at once, and the callback erases from
  // fetches_. Such a callback sees finished_ and sends the browser nothing.
  std::vector<FetchId> running;
  for (const auto& [id, request] : fetches_) running.push_back(id);
  for (const FetchId id : running) transport_.Cancel(id);
  // Moved into locals so that the outcome and the running handler survive if done destroys the
  // session.
  RenderOutcome outcome = std::move(outcome_);
  Done done = std::move(done_);
  if (done) done(outcome);  // may destroy this session: nothing of it is touched after
}

}  // namespace trawlix
