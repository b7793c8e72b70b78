// What rendering costs: the fixture pages of the render tests (five built by their scripts:
// inline JSON, a JSON API, an infinite scroll, a lazy gallery, web components; four plain:
// a start page, a static gallery, a blog post, a page of links) fetched through the fetch
// seam with render never, auto and always, five rounds each, in one run. For each mode: the
// pages rendered, the time per page (median and 90th percentile; for the rendered pages
// alone too), the browser's peak memory (its process group, sampled every 50 ms) and the
// wanted images the crawler's link extraction finds on each kind of page.
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crawler/link_extractor.h"
#include "crawler/script_signs.h"
#include "render/browser_host.h"
#include "render/render_fetcher.h"
#include "support/event_loop.h"
#include "support/fixture_site.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "transport/http_get.h"
#include "transport/transfer_pool.h"

namespace {

using namespace trawlix;
using testing::LoopbackServer;
using testing::Route;

constexpr int kRounds = 5;
const std::vector<std::string> kBuilt = {"json", "api", "scroll", "lazy", "shadow"};
const std::vector<std::string> kPlain = {"index", "plain-gallery", "plain-blog", "plain-links"};

// Counts the wanted images the extraction reports.
class ImageCount final : public TLinkSink {
 public:
  void LinkFound(TLinkFound& link) override {
    if (link.WantedImage()) images.insert(link.UrlFound);
  }
  bool ResultsOpen() const override { return false; }
  void WriteResultLine(const std::string&) override {}
  void Follow(const std::string&, int32_t, int32_t) override {}
  void FollowStylesheet(const std::string&, int32_t, bool) override {}
  bool StopRequested() const override { return false; }
  bool Yield() override { return true; }
  std::set<std::string> images;
};

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

struct ModeResult {
  const char* name = "";
  int rendered = 0;
  std::vector<double> pageMs{};
  std::vector<double> renderedMs{};
  int64_t peakBytes = 0;
  size_t builtImages = 0;  // on the script-built pages (last round)
  size_t plainImages = 0;
};

ModeResult Run(const char* name, RenderMode mode, LoopbackServer& server, TransferPool& pool,
               BrowserHost& browsers) {
  ModeResult result;
  result.name = name;
  browsers.Acquire();
  Tjobinfo job;
  job.filetypes = ImageTypeSet::FromJoinedText("gifjpgjpegpngwebpavif");
  std::unique_ptr<PageFetcher> fetcher = std::make_unique<TMFHttpGet>(pool);
  std::string lastRendered;
  if (mode != RenderMode::Never) {
    RenderRules rules;
    rules.timeout = std::chrono::seconds(30);
    if (mode == RenderMode::Auto) {
      rules.needsRender = [](const PageResult& page) { return LooksScriptBuilt(page.body); };
    }
    rules.renderStarted = [&](const std::string& url) { lastRendered = url; };
    fetcher = std::make_unique<RenderFetcher>(std::move(fetcher), browsers, std::move(rules));
  }
  QTimer memory;
  QObject::connect(&memory, &QTimer::timeout,
                   [&] { result.peakBytes = std::max(result.peakBytes, browsers.MemoryBytes()); });
  memory.start(50);
  for (int round = 0; round < kRounds; ++round) {
    for (const auto* pages : {&kBuilt, &kPlain}) {
      for (const std::string& page : *pages) {
        const std::string url = server.Url("/" + page + ".html");
        lastRendered.clear();
        bool done = false;
        PageResult got;
        const auto start = std::chrono::steady_clock::now();
        fetcher->Fetch({.url = url, .accept = PageRequest::Accept::Document, .render = true},
                       [&](FetchId, PageResult& result) {
                         got = std::move(result);
                         done = true;
                       });
        testing::WaitUntil([&] { return done; }, 120000);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        result.pageMs.push_back(ms);
        if (lastRendered == url) {
          ++result.rendered;
          result.renderedMs.push_back(ms);
        }
        if (round == kRounds - 1) {
          ImageCount count;
          TLinkExtractor extractor(job, count);
          extractor.AnalyzePage(url, 1, got.body, got.rendered);
          (pages == &kBuilt ? result.builtImages : result.plainImages) += count.images.size();
        }
      }
    }
  }
  memory.stop();
  bool gone = false;
  browsers.Release([&] { gone = true; });
  testing::WaitUntil([&] { return gone; }, 30000);
  return result;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  testing::ClearProxyEnvironment();
  if (FindBrowserExecutable().empty()) {
    std::fprintf(stderr, "render_bench needs the package %s\n", kBrowserPackage);
    return 1;
  }
  LoopbackServer server;
  LoopbackServer other;
  testing::ServeRenderSite(server, other);

  TransferPool pool;
  BrowserSettings settings;
  settings.sandbox = ::geteuid() != 0;  // as root the sandbox cannot start
  BrowserHost browsers(settings);
  std::vector<ModeResult> results;
  results.push_back(Run("never", RenderMode::Never, server, pool, browsers));
  results.push_back(Run("auto", RenderMode::Auto, server, pool, browsers));
  results.push_back(Run("always", RenderMode::Always, server, pool, browsers));

  std::printf(
      "%d rounds of %zu script-built and %zu plain pages\n\n"
      "| render | pages rendered | ms per page, median | p90 | ms per rendered page, median | "
      "p90 | browser peak | images, script-built pages | images, plain pages |\n"
      "|---|---|---|---|---|---|---|---|---|\n",
      kRounds, kBuilt.size(), kPlain.size());
  for (const ModeResult& r : results) {
    std::printf("| %s | %d of %zu | %.0f | %.0f | %s | %s | %s | %zu | %zu |\n", r.name, r.rendered,
                r.pageMs.size(), Percentile(r.pageMs, 0.5), Percentile(r.pageMs, 0.9),
                r.renderedMs.empty()
                    ? "-"
                    : std::to_string(static_cast<int>(Percentile(r.renderedMs, 0.5))).c_str(),
                r.renderedMs.empty()
                    ? "-"
                    : std::to_string(static_cast<int>(Percentile(r.renderedMs, 0.9))).c_str(),
                r.peakBytes == 0 ? "-" : (std::to_string(r.peakBytes >> 20) + " MB").c_str(),
                r.builtImages, r.plainImages);
  }
  return 0;
}
