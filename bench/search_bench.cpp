// TfastSearch::Find over a 1 MiB page against glibc's memmem (case-sensitive) and
// strcasestr (folded). Every pattern is absent from the page (checked before timing),
// so each call scans it whole and the figures are throughput over the full MiB.
#include <benchmark/benchmark.h>
#include <string.h>

#include <random>
#include <string>

#include "jobs/fast_search.h"

namespace {

// Mixed markup and prose, like a gallery page of a news or photo site.
const std::string& Page() {
  static const std::string page = [] {
    const char* words[] = {"the",       "photo",    "gallery", "of",     "summer",   "pictures",
                           "London",    "image",    "click",   "here",   "to",       "enlarge",
                           "Weather",   "forecast", "and",     "news",   "Sports",   "results",
                           "copyright", "2024",     "all",     "rights", "reserved", "travel"};
    std::mt19937 random(7);
    std::string text = "<!DOCTYPE html><html><head><title>Gallery</title></head><body>\n";
    int item = 0;
    while (text.size() < (1u << 20)) {
      text += "<div class=\"thumb\"><a href=\"/gallery/2024/item" + std::to_string(item) +
              ".html\"><img src=\"http://img.example.com/thumbs/p" + std::to_string(item) +
              ".jpg\" width=\"120\" height=\"90\" alt=\"";
      for (int w = 0; w < 4; ++w) text += std::string(words[random() % 24]) + " ";
      text += "\"></a><p>";
      for (int w = 0; w < 30; ++w) text += std::string(words[random() % 24]) + " ";
      text += "</p></div>\n";
      ++item;
    }
    text.resize(1u << 20);
    return text;
  }();
  return page;
}

const char* Pattern(int64_t length) {
  switch (length) {
    case 3:
      return "tne";  // two of the commonest letters at the ends
    case 8:
      return "Sunshine";
    default:
      return "Panoramic wallpapers";
  }
}

void BM_FastSearch(benchmark::State& state) {
  const std::string& page = Page();
  trawlix::TfastSearch search;
  search.SetCaseSensitive(state.range(1) != 0);
  search.SetPattern(Pattern(state.range(0)));
  if (strcasestr(page.c_str(), Pattern(state.range(0))) != nullptr) {
    state.SkipWithError("pattern occurs in the page");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(search.Find(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_Memmem(benchmark::State& state) {
  const std::string& page = Page();
  const char* pattern = Pattern(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(memmem(page.data(), page.size(), pattern, strlen(pattern)));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_Strcasestr(benchmark::State& state) {
  const std::string& page = Page();
  const char* pattern = Pattern(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(strcasestr(page.c_str(), pattern));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

// Arguments: pattern length, case-sensitive.
BENCHMARK(BM_FastSearch)->ArgsProduct({{3, 8, 20}, {1, 0}});
BENCHMARK(BM_Memmem)->Arg(3)->Arg(8)->Arg(20);
BENCHMARK(BM_Strcasestr)->Arg(3)->Arg(8)->Arg(20);

}  // namespace

BENCHMARK_MAIN();
