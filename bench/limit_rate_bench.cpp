// The speed cap (--limit-rate) as a rate: one 2 MiB image fetched by trawlix-harvest with
// --limit-rate 512k against `curl --limit-rate 512k` in the same run, each as bytes a second
// and as a share of the cap. Times are wall-clock (UseRealTime).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/run_command.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace {

using trawlix::testing::LoopbackServer;
using trawlix::testing::Route;

constexpr size_t kImageBytes = size_t{2} << 20;
constexpr double kCapBytesPerSecond = 512.0 * 1024;

LoopbackServer& Server() {
  static LoopbackServer* server = [] {
    auto* created = new LoopbackServer;
    created->Add("/", Route::Page("<img src=\"/big.png\"> x"));
    Route image = Route::Image(kImageBytes, "image/png");
    created->Add("/big.png", image);
    return created;
  }();
  return *server;
}

void Report(benchmark::State& state, double seconds) {
  const double rate =
      static_cast<double>(kImageBytes) * static_cast<double>(state.iterations()) / seconds;
  state.counters["bytes_per_s"] = rate;
  state.counters["share_of_cap"] = rate / kCapBytesPerSecond;
}

void BM_TrawlixLimitRate(benchmark::State& state) {
  const trawlix::testing::TempDir dir;
  double seconds = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(dir.File("out"));
    const std::string command = std::string("XDG_CONFIG_HOME=") + dir.File("config") + " " +
                                TRAWLIX_HARVEST_PATH +
                                " --no-robots --limit-rate 512k --save-path " + dir.File("out") +
                                " " + Server().Url("/") + " 2>/dev/null";
    seconds += trawlix::bench::Seconds(command);
  }
  Report(state, seconds);
}

void BM_CurlLimitRate(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    seconds += trawlix::bench::Seconds("curl -s -o /dev/null --limit-rate 512k " +
                                       Server().Url("/big.png"));
  }
  Report(state, seconds);
}

BENCHMARK(BM_TrawlixLimitRate)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlLimitRate)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
