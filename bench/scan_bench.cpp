// Page analysis speed: the link scanner over a 1 MiB page written like a modern gallery
// (srcset, lazy-loading attributes, inline styles, comments, a script), against a full
// HTML5 parser (gumbo) parsing the same page and walking every attribute, in the same run;
// and the worst case, values that never end, at 1, 2, 4 and 8 MiB, whose time must grow
// linearly.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <string>

#include "crawler/html_scan.h"
#include "crawler/link_extractor.h"

namespace {

std::string GalleryPage(size_t bytes) {
  std::string page =
      "<!DOCTYPE html><html><head><title>Gallery</title>"
      "<style>.hero{background:url(/img/hero.jpg)}</style></head><body>\n";
  for (int i = 0; page.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    page += "<figure class=\"card\" style=\"background-image:url('/img/bg" + n +
            ".png')\"><picture><source type=\"image/webp\" srcset=\"/img/" + n +
            "-480.webp 480w, /img/" + n +
            "-1200.webp 1200w\"><img src=\"data:image/gif;base64,"
            "R0lGODlhAQABAAAAACw=\" data-src=\"/img/" +
            n + ".jpg\" data-srcset=\"/img/" + n + "-1x.jpg 1x, /img/" + n +
            "-2x.jpg 2x\" alt=\"Photo &amp; caption " + n +
            "\" loading=\"lazy\"></picture><figcaption><a href=\"/photo/" + n +
            "?ref=gallery&amp;page=2\">Photo " + n +
            "</a> by someone, with a few words of "
            "text about it.</figcaption></figure>\n<!-- card " +
            n + " -->\n";
    if (i % 50 == 0) page += "<script>var seen = '<img src=\"x.jpg\">';</script>\n";
  }
  return page + "</body></html>\n";
}

void BM_ScanGallery(benchmark::State& state) {
  const std::string page = GalleryPage(1 << 20);
  size_t links = 0;
  for (auto _ : state) {
    trawlix::ScanLinkValues(page,
                            [&](const trawlix::FoundValue& found) { links += found.value.size(); });
  }
  benchmark::DoNotOptimize(links);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

size_t WalkAttributes(const GumboNode* node) {
  if (node->type != GUMBO_NODE_ELEMENT) return 0;
  size_t seen = 0;
  const GumboVector& attributes = node->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    seen += static_cast<const GumboAttribute*>(attributes.data[i])->value[0] != '\0' ? 1 : 0;
  }
  const GumboVector& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    seen += WalkAttributes(static_cast<const GumboNode*>(children.data[i]));
  }
  return seen;
}

void BM_GumboGallery(benchmark::State& state) {
  const std::string page = GalleryPage(1 << 20);
  size_t seen = 0;
  for (auto _ : state) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    seen += WalkAttributes(output->root);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
  benchmark::DoNotOptimize(seen);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

// The whole analysis of the page: scanning, resolving every link against the page, the
// job's rules and the seen-URL set, as the crawler runs it.
class CountingSink final : public trawlix::TLinkSink {
 public:
  void LinkFound(trawlix::TLinkFound&) override { ++found; }
  bool ResultsOpen() const override { return false; }
  void WriteResultLine(const std::string&) override {}
  void Follow(const std::string&, int32_t, int32_t) override {}
  void FollowStylesheet(const std::string&, int32_t, bool) override {}
  bool StopRequested() const override { return false; }
  bool Yield() override { return true; }
  size_t found = 0;
};

void BM_AnalyzeGallery(benchmark::State& state) {
  const std::string page = GalleryPage(1 << 20);
  trawlix::Tjobinfo job;
  job.filetypes = trawlix::ImageTypeSet::FromJoinedText("gifjpgjpegxbmpngbmpwebpavif");
  job.burlexclude = true;
  job.urlexclude = {"ads", "doubleclick"};
  size_t found = 0;
  for (auto _ : state) {
    CountingSink sink;
    trawlix::TLinkExtractor extractor(job, sink);  // a fresh seen-URL set each time
    extractor.AnalyzePage("https://gallery.example/photos/index.html", 1, page);
    found += sink.found;
  }
  benchmark::DoNotOptimize(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

// href=href=href=... (the case that once took 98 s a megabyte): every value runs to the
// page's end unless the scan stops it.
void BM_ScanValuesThatNeverEnd(benchmark::State& state) {
  std::string page = "<a ";
  while (page.size() < static_cast<size_t>(state.range(0)) << 20) page += "href=";
  size_t links = 0;
  for (auto _ : state) {
    trawlix::ScanLinkValues(page, [&](const trawlix::FoundValue&) { ++links; });
  }
  benchmark::DoNotOptimize(links);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

// One tag of many attributes (an unquoted srcset of 100,000 candidates reads as that): the
// cost a byte stays that of an ordinary page, whatever the count (once it grew with its
// square).
void BM_ScanOneTagOfManyAttributes(benchmark::State& state) {
  std::string page = "<img srcset=";
  for (int64_t i = 0; i < state.range(0); ++i) {
    page += "c" + std::to_string(i) + ".jpg " + std::to_string(i + 1) + "w, ";
  }
  page += ">";
  size_t links = 0;
  for (auto _ : state) {
    trawlix::ScanLinkValues(page, [&](const trawlix::FoundValue&) { ++links; });
  }
  benchmark::DoNotOptimize(links);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

}  // namespace

BENCHMARK(BM_ScanGallery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeGallery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboGallery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanValuesThatNeverEnd)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ScanOneTagOfManyAttributes)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
