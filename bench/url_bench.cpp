// URLs per second through the splitter and the link resolver.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "transport/crack_url.h"
#include "transport/url_resolve.h"

namespace {

const std::vector<std::string>& Urls() {
  static const std::vector<std::string> urls = {
      "http://www.example.com/",
      "http://img.example.com/thumbs/2024/p1234.jpg",
      "https://user:secret@photos.example.org:8443/albums/summer/index.html?page=2#top",
      "http://www.example.com/search?q=sunset%20beach&size=large&start=40",
      "http://cdn.example.net/a/b/c/d/e/f/image%20name.png",
      "http://example.com/cgi-bin/show.pl?id=7&ref=http%3A%2F%2Fother.example%2F",
  };
  return urls;
}

const std::vector<std::string>& Links() {
  static const std::vector<std::string> links = {
      "p1235.jpg", "../2023/p1.jpg", "/gallery/item7.html", "http://other.example/x.gif",
      "?page=3",   "#comments",      "./a/./b/../c.png",    "//cdn.example.net/x/y.png",
  };
  return links;
}

void BM_Crack(benchmark::State& state) {
  trawlix::TCrackUrl crack;
  for (auto _ : state) {
    for (const std::string& url : Urls()) benchmark::DoNotOptimize(crack.Crack(url));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Urls().size()));
}

void BM_Resolve(benchmark::State& state) {
  const std::string base = "http://www.example.com/gallery/2024/summer/index.html";
  for (auto _ : state) {
    for (const std::string& link : Links())
      benchmark::DoNotOptimize(trawlix::ResolveUrl(base, link));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Links().size()));
}

BENCHMARK(BM_Crack);
BENCHMARK(BM_Resolve);

}  // namespace

BENCHMARK_MAIN();
