#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "render/browser_process.h"
#include "render/render_settings.h"
#include "transport/page_fetcher.h"

namespace trawlix {

// Whether a numeric address counts as private (IsPrivateAddress unless a test says otherwise).
using AddressRule = std::function<bool(std::string_view address)>;

// One page to render and the rules its requests keep.
struct RenderJob {
  std::string pageUrl;  // the document's URL, after redirects
  // The document as it was fetched, which the browser is given; its owner's one copy.
  std::shared_ptr<PageResult> document;
  std::string agent;  // the job's User-Agent, for every request and for the page
  std::string caFile;
  RenderBudget budget{};
  std::chrono::milliseconds timeout{10000};
  // Whether the job lets a URL be fetched (its URL exclude keywords).
  std::function<bool(const std::string& url)> allowed;
  std::shared_ptr<const HostManners> manners{};  // for every request the browser makes
  // Which addresses a page on a public address may not reach; unset: IsPrivateAddress. A
  // test counts its own loopback address as public with it.
  AddressRule privateAddress{};
};

// What a render gave: the links it found, and a note when it ended short.
struct RenderOutcome {
  std::vector<RenderedLink> links;
  std::string note;
};

// Renders one page in a fresh browser context of the browser: every request the page makes
// is answered through the transport or refused, the page is scrolled to its end, and its
// final DOM is walked for links. done runs once, from the event loop.
class RenderSession {
 public:
  using Done = std::function<void(RenderOutcome& outcome)>;

  RenderSession(BrowserProcess& browser, PageFetcher& transport, RenderJob job, Done done);
  RenderSession(const RenderSession&) = delete;
  RenderSession& operator=(const RenderSession&) = delete;
  // Ends its transfers and its browser context; done does not run any more.
  ~RenderSession();

  void Start();
  // Ends the render now with what it has.
  void Cancel() { Finish("the render was stopped"); }
  // The browser is gone: the render ends, saying why.
  void Lost(const std::string& why);

 private:
  using Clock = std::chrono::steady_clock;

  void Send(const QString& method, const QJsonObject& params, const QString& session,
            std::function<void(const QJsonObject& result)> then = {});
  // A command whose refusal is no fault of the render.
  void SendQuiet(const QString& method, const QJsonObject& params, const QString& session);
  void OnEvent(const QString& method, const QJsonObject& params, const QString& session);
  void StartScrolling();
  void AttachedTo(const QString& session);
  void Navigate();
  void OnRequest(const QJsonObject& params, const QString& session);
  void Fetched(const QString& requestId, const QString& session, const std::string& url,
               const QString& method, bool image, PageResult& result);
  void Answer(const QString& requestId, const QString& session, const std::string& url,
              const QString& method, bool image, std::shared_ptr<const PageResult> result);
  void Fulfil(const QString& requestId, const QString& session, int32_t status,
              const QJsonArray& headers, std::string_view body);
  void Refuse(const QString& requestId, const QString& session, const char* reason);
  // An image the browser asked for is found, with its answer when that can be kept.
  void NoteImageRequested(const std::string& url, std::shared_ptr<const PageResult> answer);
  // Bytes of answers the render holds now: kept, waiting for a redirect, or on their way.
  int64_t HeldBytes() const;
  // An answer the browser was refused: said in the render's note.
  void NoteRefused(const std::string& url, const std::string& why);
  // A budget is spent: the render ends with what the page has built.
  void EndShort(const std::string& note);
  void Scroll();
  void Settle();
  void WalkDom();
  void OnTimeout();
  void Finish(const std::string& note);
  bool Quiet() const;

  BrowserProcess* browser_;  // null once it is lost
  PageFetcher& transport_;
  RenderJob job_;
  Done done_;
  bool pagePublic_ = true;  // the page is not on a loopback or private address
  QString context_;         // the browser context, disposed at the end
  QString target_;          // the page's target, whose id is its main frame's
  QString pageSession_;
  std::set<QString> sessions_;
  std::map<FetchId, std::pair<QString, QString>> fetches_;  // transfer -> request, session
  // Answers waiting for a redirect's next request.
  std::map<std::string, std::shared_ptr<const PageResult>> redirected_;
  int64_t redirectedBytes_ = 0;
  RenderOutcome outcome_;
  std::set<std::string> requestedImages_;
  int64_t keptBytes_ = 0;  // of the images' answers kept for their downloads
  int32_t requests_ = 0;   // fetched for the browser, images included
  int32_t imageRequests_ = 0;
  std::vector<std::string> refused_;  // "URL (why)" of answers the browser was refused
  size_t refusedCount_ = 0;
  bool loaded_ = false;
  bool scrolling_ = false;  // an evaluation is out
  bool walking_ = false;
  bool finished_ = false;
  int64_t lastHeight_ = -1;
  int steadySteps_ = 0;
  Clock::time_point lastBusy_ = Clock::now();
  QTimer scrollTimer_;
  // The scroll starts at the page's load; should its load event not come (a busy machine's
  // browser has been seen to send none), when its main frame stops loading, or at the latest
  // this long after the navigation was answered.
  QTimer loadWait_;
  QTimer timeout_;
  // Answers and transfers that come after the session is gone look here first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The host of a URL is an address the rule counts as private (IsPrivateAddress: loopback,
// private, link-local) or a loopback name.
bool IsPrivateHost(const std::string& url, const AddressRule& isPrivate = {});

}  // namespace trawlix
