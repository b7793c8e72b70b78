#include "render/render_session.h"

#include <QJsonArray>
#include <QJsonValue>
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/text.h"
#include "transport/private_address.h"
#include "transport/web_url.h"

namespace trawlix {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kScrollStep{150};
constexpr milliseconds kQuietTime{700};
// How long after the navigation is answered the scroll starts without the load event.
constexpr milliseconds kLoadWait{5000};
// The page's height has not grown for this many steps at its bottom.
constexpr int kSteadySteps = 2;
// What one render keeps of the images the browser fetched, for their downloads; past it an
// image is fetched again when it is downloaded.
constexpr int64_t kMaxKeptBytes = int64_t{64} << 20;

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

// The browser asked for an image, or the answer is one.
bool IsImageAnswer(bool askedAsImage, const PageResult& result) {
  return askedAsImage || FoldedAscii(TrimBlanks(result.contentType)).starts_with("image/");
}

// The fragment is not sent to the server, so /a#top and /a name the same document; comparing them
// whole would look like a redirect or a navigation away.
std::string WithoutFragment(const std::string& url) {
  const size_t hash = url.find('#');
  return hash == std::string::npos ? url : url.substr(0, hash);
}

// The rule a job's render keeps: the test's own, else the real one.
bool CountsPrivate(const AddressRule& rule, std::string_view address) {
  return rule ? rule(address) : IsPrivateAddress(address);
}

std::string Megabytes(int64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// Tells the browser's dialogs what a user pressing Cancel tells them; print() does nothing.
constexpr char kQuietPageScript[] = "window.print = () => {};";

constexpr size_t kRefusedNamed = 5;  // answers refused that a note names; the rest are counted

}  // namespace

bool IsPrivateHost(const std::string& url, const AddressRule& isPrivate) {
  const std::optional<WebUrl> parsed = ParseWebUrl(url);
  if (!parsed) return false;
  const std::string& host = parsed->host;
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  return CountsPrivate(isPrivate, host);
}

RenderSession::RenderSession(BrowserProcess& browser, PageFetcher& transport, RenderJob job,
                             Done done)
    : browser_(&browser), transport_(transport), job_(std::move(job)), done_(std::move(done)) {
  // The page's own address, where the transport connected to it; its URL's host through a
  // proxy.
  const std::string& address = job_.document ? job_.document->serverAddress : std::string();
  pagePublic_ = address.empty() ? !IsPrivateHost(job_.pageUrl, job_.privateAddress)
                                : !CountsPrivate(job_.privateAddress, address);
  scrollTimer_.setInterval(kScrollStep);
  QObject::connect(&scrollTimer_, &QTimer::timeout, [this] { Scroll(); });
  loadWait_.setSingleShot(true);
  loadWait_.setInterval(kLoadWait);
  QObject::connect(&loadWait_, &QTimer::timeout, [this] { StartScrolling(); });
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
  SendQuiet("Target.setAutoAttach",
            {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, session);
  // A dialog stops the page's scripts until it is answered: each is, as it opens.
  SendQuiet("Page.enable", {}, session);
  SendQuiet("Page.addScriptToEvaluateOnNewDocument", {{"source", kQuietPageScript}}, session);
}

void RenderSession::Navigate() {
  Send("Emulation.setUserAgentOverride", {{"userAgent", QString::fromStdString(job_.agent)}},
       pageSession_);
  Send("Page.enable", {}, pageSession_);
  Send("Page.navigate", {{"url", QString::fromStdString(job_.pageUrl)}}, pageSession_,
       [this](const QJsonObject& result) {
         const QString error = result.value("errorText").toString();
         if (!error.isEmpty()) {
           Finish("the browser could not load the page: " + error.toStdString());
         } else if (!loaded_) {
           loadWait_.start();
         }
       });
}

void RenderSession::OnEvent(const QString& method, const QJsonObject& params,
                            const QString& session) {
  if (finished_) return;
  if (method == "Fetch.requestPaused") {
    OnRequest(params, session);
  } else if (session == pageSession_ &&
             (method == "Page.loadEventFired" || (method == "Page.frameStoppedLoading" &&
                                                  params.value("frameId").toString() == target_))) {
    StartScrolling();
  } else if (method == "Target.attachedToTarget") {
    const QString child = params.value("sessionId").toString();
    if (child.isEmpty()) return;
    AttachedTo(child);
    SendQuiet("Runtime.runIfWaitingForDebugger", {}, child);
  } else if (method == "Page.javascriptDialogOpening") {
    // alert, confirm, prompt and beforeunload, as a user pressing Cancel answers them.
    SendQuiet("Page.handleJavaScriptDialog", {{"accept", false}}, session);
  } else if (method == "Inspector.targetCrashed" && session == pageSession_) {
    Finish("the page crashed in the browser");
  }
}

void RenderSession::StartScrolling() {
  loadWait_.stop();
  if (loaded_ || finished_) return;
  loaded_ = true;
  scrollTimer_.start();
}

void RenderSession::OnRequest(const QJsonObject& params, const QString& session) {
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
  if (method != "GET" && method != "HEAD") return Refuse(requestId, session, "BlockedByClient");
  const std::string scheme = SchemeOf(url);
  if (scheme != "http" && scheme != "https") return Refuse(requestId, session, "BlockedByClient");
  if (type == "Media") return Refuse(requestId, session, "BlockedByClient");
  const bool mainDocument = type == "Document" && params.value("frameId").toString() == target_;
  if (mainDocument && WithoutFragment(url) != WithoutFragment(job_.pageUrl)) {
    return Refuse(requestId, session, "Aborted");  // a navigation away from the page
  }
  if (job_.allowed && !job_.allowed(url)) return Refuse(requestId, session, "BlockedByClient");
  if (pagePublic_ && IsPrivateHost(url, job_.privateAddress)) {
    return Refuse(requestId, session, "AddressUnreachable");
  }

  const bool image = type == "Image";
  if (mainDocument) {
    return Answer(requestId, session, url, method, false, job_.document);
  }
  if (const auto waiting = redirected_.find(url); waiting != redirected_.end()) {
    std::shared_ptr<const PageResult> answer = std::move(waiting->second);
    redirected_.erase(waiting);
    redirectedBytes_ -= static_cast<int64_t>(answer->body.size());
    return Answer(requestId, session, url, method, image, std::move(answer));
  }
  const RenderBudget& budget = job_.budget;
  ++requests_;
  if (image) ++imageRequests_;
  if (requests_ > budget.maxRequests || imageRequests_ > budget.maxImageRequests) {
    Refuse(requestId, session, "BlockedByClient");
    return EndShort(requests_ > budget.maxRequests
                        ? "the page asked for more than " + std::to_string(budget.maxRequests) +
                              " requests: the render ends with what it has"
                        : "the page asked for more than " +
                              std::to_string(budget.maxImageRequests) +
                              " images: the render ends with what it has");
  }
  const int64_t room = budget.maxHeldBytes - HeldBytes();
  if (room <= 0) {
    if (image) NoteImageRequested(url, nullptr);
    NoteRefused(url, "the render holds " + Megabytes(budget.maxHeldBytes) + " of answers already");
    return Refuse(requestId, session, "Failed");
  }
  const int64_t cap = std::min(image ? budget.maxImageBytes : budget.maxPageBytes, room);
  PageRequest fetch{.url = url,
                    .agent = job_.agent,
                    .referer = HeaderValue(headers, "Referer").toStdString(),
                    .caFile = job_.caFile,
                    .maxBodyBytes = cap,
                    .manners = job_.manners};
  if (pagePublic_) {
    fetch.refusesAddress = [rule = job_.privateAddress](std::string_view address) {
      return CountsPrivate(rule, address);
    };
  }
  const FetchId id = transport_.Fetch(
      std::move(fetch), [this, alive = std::weak_ptr<bool>(alive_), requestId, session, url, method,
                         image](FetchId ended, PageResult& result) {
        if (alive.expired()) return;
        fetches_.erase(ended);
        lastBusy_ = Clock::now();
        if (finished_) return;
        Fetched(requestId, session, url, method, image, result);
      });
  fetches_.emplace(id, std::make_pair(requestId, session));
}

void RenderSession::Fetched(const QString& requestId, const QString& session,
                            const std::string& url, const QString& method, bool image,
                            PageResult& result) {
  if (!result.received) {
    if (result.failure == TransferFailure::PrivateAddress) {
      NoteRefused(url, result.failureText);
      return Refuse(requestId, session, "AddressUnreachable");
    }
    return Refuse(requestId, session, "Failed");
  }
  const auto size = static_cast<int64_t>(result.body.size());
  if (result.truncated || HeldBytes() + size > job_.budget.maxHeldBytes) {
    // Part of an answer would break what it is; the image is still found, and its download
    // asks for it again under the image's own cap.
    if (IsImageAnswer(image, result)) NoteImageRequested(url, nullptr);
    NoteRefused(url, result.truncated ? "larger than " + Megabytes(image ? job_.budget.maxImageBytes
                                                                         : job_.budget.maxPageBytes)
                                      : "the render holds " + Megabytes(job_.budget.maxHeldBytes) +
                                            " of answers already");
    return Refuse(requestId, session, "Failed");
  }
  Answer(requestId, session, url, method, image,
         std::make_shared<const PageResult>(std::move(result)));
}

void RenderSession::NoteImageRequested(const std::string& url,
                                       std::shared_ptr<const PageResult> answer) {
  if (!requestedImages_.insert(url).second) return;
  RenderedLink link{.tag = "request", .attribute = "request", .value = url};
  link.fetched = std::move(answer);
  outcome_.links.push_back(std::move(link));
}

int64_t RenderSession::HeldBytes() const {
  const int64_t queued = browser_ != nullptr ? browser_->Pipe().QueuedBytes() : 0;
  return keptBytes_ + redirectedBytes_ + queued;
}

void RenderSession::NoteRefused(const std::string& url, const std::string& why) {
  ++refusedCount_;
  if (refused_.size() < kRefusedNamed) refused_.push_back(url + " (" + why + ")");
}

void RenderSession::EndShort(const std::string& note) {
  if (outcome_.note.empty()) outcome_.note = note;
  scrollTimer_.stop();
  if (!walking_) WalkDom();
}

void RenderSession::Answer(const QString& requestId, const QString& session, const std::string& url,
                           const QString& method, bool image,
                           std::shared_ptr<const PageResult> result) {
  if (!result->finalUrl.empty() && WithoutFragment(result->finalUrl) != WithoutFragment(url)) {
    // The transport followed a redirect: the browser is told so, and its next request for
    // the new URL gets this answer.
    const QString location = QString::fromStdString(result->finalUrl);
    redirectedBytes_ += static_cast<int64_t>(result->body.size());
    auto& waiting = redirected_[result->finalUrl];
    if (waiting) redirectedBytes_ -= static_cast<int64_t>(waiting->body.size());
    waiting = std::move(result);
    Fulfil(requestId, session, 302,
           QJsonArray{QJsonObject{{"name", "Location"}, {"value", location}}}, {});
    return;
  }
  if (IsImageAnswer(image, *result)) {
    // A whole answer, as it was on the wire, is kept for the image's download: the same
    // bytes the browser is given, no copy.
    const auto size = static_cast<int64_t>(result->body.size());
    const bool keep = method == "GET" && result->statusCode == 200 && !result->truncated &&
                      !HttpHead{.raw = result->head}.Header("Content-Encoding") &&
                      keptBytes_ + size <= kMaxKeptBytes && !requestedImages_.contains(url);
    if (keep) keptBytes_ += size;
    NoteImageRequested(url, keep ? result : nullptr);
  }
  const int32_t status =
      result->statusCode >= 100 && result->statusCode <= 599 ? result->statusCode : 200;
  Fulfil(requestId, session, status, HeadersOf(result->head),
         method == "HEAD" ? std::string_view() : std::string_view(result->body));
}

void RenderSession::Fulfil(const QString& requestId, const QString& session, int32_t status,
                           const QJsonArray& headers, std::string_view body) {
  const QJsonObject params{
      {"requestId", requestId}, {"responseCode", status}, {"responseHeaders", headers}};
  if (browser_ == nullptr) return;
  // A request whose frame has gone meanwhile is refused by the browser: no fault of the page.
  if (body.empty()) {
    browser_->Pipe().Send("Fetch.fulfillRequest", params, session);
  } else {
    browser_->Pipe().SendWithBody("Fetch.fulfillRequest", params, body, session);
  }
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
  if (!fetches_.empty()) {
    outcome_.note += " (" + std::to_string(fetches_.size()) +
                     (fetches_.size() == 1 ? " request was" : " requests were") +
                     " still being fetched)";
  }
  scrollTimer_.stop();
  if (!walking_) WalkDom();
}

void RenderSession::Finish(const std::string& note) {
  if (finished_) return;
  finished_ = true;
  scrollTimer_.stop();
  loadWait_.stop();
  timeout_.stop();
  if (outcome_.note.empty()) outcome_.note = note;
  if (!refused_.empty()) {
    std::string refused = "the browser was refused " + std::to_string(refusedCount_) +
                          (refusedCount_ == 1 ? " answer: " : " answers: ");
    for (size_t at = 0; at < refused_.size(); ++at) refused += (at > 0 ? ", " : "") + refused_[at];
    if (refusedCount_ > refused_.size()) {
      refused += " and " + std::to_string(refusedCount_ - refused_.size()) + " more";
    }
    outcome_.note = outcome_.note.empty() ? refused : outcome_.note + "; " + refused;
  }
  std::vector<FetchId> running;
  for (const auto& [id, request] : fetches_) running.push_back(id);
  for (const FetchId id : running) transport_.Cancel(id);
  RenderOutcome outcome = std::move(outcome_);
  Done done = std::move(done_);
  if (done) done(outcome);  // may destroy this session: nothing of it is touched after
}

}  // namespace trawlix
