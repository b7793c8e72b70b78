#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/browser_host.h"
#include "render/render_session.h"
#include "transport/page_fetcher.h"

namespace trawlix {

// What a job's renders keep to, besides what each request carries.
struct RenderRules {
  std::chrono::milliseconds timeout{10000};
  // The job's caps on each answer a rendered page is given: the page cap unless it is an
  // image (the image cap); the browser's settings bound a render's answers and requests.
  int64_t maxPageBytes = int64_t{32} << 20;
  int64_t maxImageBytes = int64_t{256} << 20;
  // The job lets the browser have this URL (its URL exclude keywords).
  std::function<bool(const std::string& url)> allowed;
  // Which HTML pages are rendered: every one (when not set), or those it says need it.
  std::function<bool(const PageResult& page)> needsRender{};
  // A page that needed a render could not have one (only with needsRender): why.
  std::function<void(const std::string& url, const std::string& why)> notRendered{};
  // A page's render begins.
  std::function<void(const std::string& url)> renderStarted{};
  // Tests only: which addresses count as private (RenderJob::privateAddress).
  AddressRule privateAddress{};
};

// A page fetch that also renders: the page comes through the transport as always, and an
// HTML page asked to be rendered is then loaded in the headless browser, which is given that
// same document and whose every other request goes through the same transport. The result
// is the page as it came, with what the render found; a render that cannot happen or fails
// leaves the page as it came, with a note.
class RenderFetcher final : public PageFetcher {
 public:
  RenderFetcher(std::unique_ptr<PageFetcher> transport, BrowserHost& browsers, RenderRules rules);
  RenderFetcher(const RenderFetcher&) = delete;
  RenderFetcher& operator=(const RenderFetcher&) = delete;
  ~RenderFetcher() override;

  FetchId Fetch(PageRequest request, Done done) override;
  void Cancel(FetchId id) override;
  bool Waiting(FetchId id) const override;

 private:
  struct Running {
    PageRequest request;
    Done done;
    FetchId transportId = 0;
    PageResult result{};
    std::shared_ptr<PageResult> rendering{};  // the result while the browser is given it
    std::unique_ptr<RenderSession> session{};
    int watch = 0;
    int slotTicket = 0;  // waiting for its turn at the browser
    bool holdsSlot = false;
    bool cancelled = false;
  };

  void Fetched(FetchId id, PageResult& result);
  // Its turn at the browser has come.
  void StartRender(FetchId id);
  void Rendered(FetchId id, RenderOutcome& outcome);
  void Deliver(FetchId id);

  std::unique_ptr<PageFetcher> transport_;
  BrowserHost& browsers_;
  RenderRules rules_;
  FetchId nextId_ = 1;
  std::map<FetchId, Running> running_;
  std::vector<std::unique_ptr<RenderSession>> ended_;  // destroyed on the next turn
  bool saidOff_ = false;  // rendering is off: said once, with the first page
  QObject context_;
};

// Whether a fetched page is an HTML document a browser would render.
bool IsRenderableDocument(const PageResult& result);

}  // namespace trawlix
