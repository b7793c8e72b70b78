/*
 * Carries a fetch through up to three stages held in one map entry: the transfer, the wait for a
 * render slot, and the render itself. Fetched either delivers the page at once or queues for a
 * slot; StartRender lends the page to a session, and Rendered takes it back with the links and
 * note. These paths end in Deliver, which removes the entry and calls the caller on a later turn
 * of the event loop. Callbacks carry the id and look it up again, since the entry may have gone
 * meanwhile.
 */
#include "render/render_fetcher.h"

#include <QTimer>

#include "platform/text.h"

namespace trawlix {

// Matches by prefix, so "Text/HTML; charset=utf-8" passes once folded, and so does an answer with
// no content type. A 200 of "image/png" or a 404 of "text/html" does not.
bool IsRenderableDocument(const PageResult& result) {
  if (!result.received || result.statusCode != 200 || result.notAccepted) return false;
  const std::string type = FoldedAscii(TrimBlanks(result.contentType));
  return type.empty() || type.starts_with("text/html") || type.starts_with("application/xhtml+xml");
}

RenderFetcher::RenderFetcher(std::unique_ptr<PageFetcher> transport, BrowserHost& browsers,
                             RenderRules rules)
    : transport_(std::move(transport)), browsers_(browsers), rules_(std::move(rules)) {}

// Calls no done: fetches still running are dropped, and deliveries already scheduled die with
// context_. Each watch goes before its session, because its callback holds a bare pointer to it.
RenderFetcher::~RenderFetcher() {
  for (auto& [id, running] : running_) {
    if (running.watch != 0) browsers_.Unwatch(running.watch);
    if (running.slotTicket != 0) browsers_.CancelRenderWait(running.slotTicket);
    if (running.holdsSlot) browsers_.EndRender();
  }
  // Sessions first: they cancel their transfers on the transport, which outlives them.
  running_.clear();
  ended_.clear();
}

FetchId RenderFetcher::Fetch(PageRequest request, Done done) {
  const FetchId id = nextId_++;
  Running& running = running_[id];
  running.done = std::move(done);
  // A copy, as the original is moved into the transport while StartRender still needs the URL,
  // agent, CA file and manners.
  running.request = request;
  running.transportId = transport_->Fetch(
      std::move(request), [this, id](FetchId, PageResult& result) { Fetched(id, result); });
  return id;
}

// An id already delivered is ignored, and its done still runs. Otherwise the flag is set first:
// Fetched then skips the render, and Rendered replaces the page with a cancelled result.
void RenderFetcher::Cancel(FetchId id) {
  const auto found = running_.find(id);
  if (found == running_.end()) return;
  Running& running = found->second;
  running.cancelled = true;
  if (running.session) {
    running.session->Cancel();
  } else if (running.slotTicket != 0) {
    browsers_.CancelRenderWait(running.slotTicket);
    running.slotTicket = 0;
    running.result = PageResult();
    running.result.failure = TransferFailure::Cancelled;
    running.result.failureText = "cancelled while waiting for its render";
    Deliver(id);
  } else {
    transport_->Cancel(found->second.transportId);
  }
}

bool RenderFetcher::Waiting(FetchId id) const {
  const auto found = running_.find(id);
  if (found == running_.end() || found->second.session) return false;
  // Its turn at the browser is no part of its time either.
  return found->second.slotTicket != 0 || transport_->Waiting(found->second.transportId);
}

void RenderFetcher::Fetched(FetchId id, PageResult& result) {
  const auto found = running_.find(id);
  if (found == running_.end()) return;
  Running& running = found->second;
  running.result = std::move(result);
  if (running.cancelled || !running.request.render || !IsRenderableDocument(running.result) ||
      (rules_.needsRender && !rules_.needsRender(running.result))) {
    return Deliver(id);
  }
  // Relies on the callback coming after this call returns: StartRender zeroes the ticket, and this
  // assignment would otherwise set it again.
  running.slotTicket = browsers_.WaitForRenderSlot([this, id] { StartRender(id); });
}

void RenderFetcher::StartRender(FetchId id) {
  const auto found = running_.find(id);
  // The slot was granted even though its fetch is gone, so it must be handed back.
  if (found == running_.end()) return browsers_.EndRender();
  Running& running = found->second;
  running.slotTicket = 0;
  running.holdsSlot = true;
  const std::string& pageUrl =
      running.result.finalUrl.empty() ? running.request.url : running.result.finalUrl;
  auto browser = browsers_.Browser();
  if (!browser) {
    running.holdsSlot = false;
    browsers_.EndRender();
    // Pages that only might need it are counted for the job's summary; a job that asked for
    // every page to render is told with its first page.
    if (rules_.needsRender) {
      if (rules_.notRendered) rules_.notRendered(pageUrl, browser.error());
    } else if (!saidOff_) {
      running.result.renderNote = "rendering is off: " + browser.error();
    }
    saidOff_ = true;
    return Deliver(id);
  }
  if (rules_.renderStarted) rules_.renderStarted(pageUrl);
  RenderBudget budget = browsers_.Settings().budget;
  budget.maxPageBytes = rules_.maxPageBytes;
  budget.maxImageBytes = rules_.maxImageBytes;
  const std::string url = pageUrl;  // pageUrl is of the result, which moves
  // Shared with the job rather than copied; running.result is only a moved-from shell until
  // Rendered restores it.
  running.rendering = std::make_shared<PageResult>(std::move(running.result));
  RenderJob job{.pageUrl = url,
                .document = running.rendering,
                .agent = running.request.agent,
                .caFile = running.request.caFile,
                .budget = budget,
                .timeout = rules_.timeout,
                .allowed = rules_.allowed,
                .manners = running.request.manners,
                .privateAddress = rules_.privateAddress};
  running.session = std::make_unique<RenderSession>(
      *browser.value(), *transport_, std::move(job),
      [this, id](RenderOutcome& outcome) { Rendered(id, outcome); });
  RenderSession* session = running.session.get();
  // Watched before Start, so that a render ending early already has a watch for Rendered to
  // remove.
  running.watch = browsers_.Watch([session](const std::string& why) { session->Lost(why); });
  session->Start();
}

void RenderFetcher::Rendered(FetchId id, RenderOutcome& outcome) {
  const auto found = running_.find(id);
  if (found == running_.end()) return;
  Running& running = found->second;
  if (running.rendering) {
    // The session has finished and answers no more requests from this document, so it can be
    // emptied.
    running.result = std::move(*running.rendering);
    running.rendering.reset();
  }
  if (running.cancelled) {
    // As any fetch that was cancelled: the crawler retries it or drops it.
    running.result = PageResult();
    running.result.failure = TransferFailure::Cancelled;
    running.result.failureText = "cancelled during its render";
  } else {
    running.result.rendered = std::move(outcome.links);
    running.result.renderNote = std::move(outcome.note);
  }
  browsers_.Unwatch(running.watch);
  running.watch = 0;
  if (running.holdsSlot) browsers_.EndRender();
  running.holdsSlot = false;
  // The session is inside its own call: it goes on the next turn.
  ended_.push_back(std::move(running.session));
  QTimer::singleShot(0, &context_, [this] { ended_.clear(); });
  Deliver(id);
}

// Taking the entry out first makes a second call for the same id do nothing, so done runs at most
// once.
void RenderFetcher::Deliver(FetchId id) {
  auto node = running_.extract(id);
  if (node.empty()) return;
  // From the event loop, never inside Cancel: the caller may be walking its own fetches.
  auto ended = std::make_shared<Running>(std::move(node.mapped()));
  QTimer::singleShot(0, &context_, [id, ended] {
    if (ended->done) ended->done(id, ended->result);
  });
}

}  // namespace trawlix
