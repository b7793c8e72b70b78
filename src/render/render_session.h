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
#include <vector>

#include "render/browser_process.h"
#include "transport/page_fetcher.h"

namespace trawlix {

// One page to render and the rules its requests keep.
struct RenderJob {
  std::string pageUrl;  // the document's URL, after redirects
  PageResult document;  // the document as it was fetched: the browser is given it
  std::string agent;    // the job's User-Agent, for every request and for the page
  std::string caFile;
  int64_t maxBodyBytes = 0;  // for each request the browser makes
  std::chrono::milliseconds timeout{10000};
  // Whether the job lets a URL be fetched (its URL exclude keywords).
  std::function<bool(const std::string& url)> allowed;
  std::shared_ptr<const HostManners> manners{};  // for every request the browser makes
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
  void AttachedTo(const QString& session);
  void Navigate();
  void OnRequest(const QJsonObject& params, const QString& session);
  void Answer(const QString& requestId, const QString& session, const std::string& url,
              const QString& method, bool image, const PageResult& result);
  void Fulfil(const QString& requestId, const QString& session, int32_t status,
              const QJsonArray& headers, const std::string& body);
  void Refuse(const QString& requestId, const QString& session, const char* reason);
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
  std::map<std::string, PageResult> redirected_;  // answers waiting for a redirect's next request
  RenderOutcome outcome_;
  std::set<std::string> requestedImages_;
  size_t keptBytes_ = 0;  // of the images' answers kept for their downloads
  bool loaded_ = false;
  bool scrolling_ = false;  // an evaluation is out
  bool walking_ = false;
  bool finished_ = false;
  int64_t lastHeight_ = -1;
  int steadySteps_ = 0;
  Clock::time_point lastBusy_ = Clock::now();
  QTimer scrollTimer_;
  QTimer timeout_;
  // Answers and transfers that come after the session is gone look here first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The host of a URL is a loopback, private or link-local address (or a loopback name).
bool IsPrivateHost(const std::string& url);

}  // namespace trawlix
