// Image downloads over loopback against the curl command line in the same run: one
// 50 MiB file against `curl -o`, and 200 small images through eight download threads
// against `curl --parallel --parallel-max 8`. Times are wall-clock (UseRealTime).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "support/fake_prompter.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "transport/http_get.h"
#include "transport/image_download.h"

namespace {

using trawlix::testing::LoopbackServer;
using trawlix::testing::Route;

// 50u << 20 is 50 × 1,048,576 = 52,428,800 bytes.
constexpr size_t kLargeSize = 50u << 20;
constexpr int kSmallCount = 200;
// One round of the small images moves 200 × 20,000 = 4,000,000 bytes of body.
constexpr size_t kSmallSize = 20000;

// Built on the first call and then shared by every benchmark in the process. It is never deleted,
// so no destructor runs at exit, and a route added by one benchmark stays for those after it.
LoopbackServer& Server() {
  static LoopbackServer* server = [] {
    auto* created = new LoopbackServer;
    Route large;
    large.contentType = "image/jpeg";
    large.body = std::string(kLargeSize, 'L');
    created->Add("/large.jpg", large);
    Route small;
    small.contentType = "image/gif";
    small.body = std::string(kSmallSize, 's');
    created->Add("/small.gif", small);
    return created;
  }();
  return *server;
}

// Gives each download its own URL: i = 3 asks for /small.gif?n=3, although the only route added is
// /small.gif.
std::string SmallUrl(int i) { return Server().Url("/small.gif?n=" + std::to_string(i)); }

// Runs the calling thread's event loop until no download is left. The 50 ms limit bounds each
// pass, so Running() is looked at again even while events keep coming.
void WaitForDownloads(trawlix::TImageDownloads& downloads) {
  while (downloads.Running() > 0) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  // Handles what is still queued after the count reached zero, before the caller looks at its
  // results.
  QCoreApplication::processEvents();
}

// Each iteration starts a shell and a curl process, and both starts are part of the measured time.
void Run(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
}

void BM_TrawlixLargeFile(benchmark::State& state) {
  trawlix::testing::TempDir dir;
  // Declared before the downloads that use it, so it is destroyed after them.
  trawlix::TransferPool pool;
  trawlix::TImageDownloads downloads(pool);
  std::atomic<int32_t> slot{0};
  for (auto _ : state) {
    std::filesystem::remove(dir.File("large.jpg"));  // a download never replaces a file
    slot.store(1);
    downloads.Start({.image = {.url = Server().Url("/large.jpg"), .path = dir.File("large.jpg")}},
                    0, slot, {});
    WaitForDownloads(downloads);
  }
  // Checked once, outside the timed loop: each iteration removes the file before it, so only the
  // last one is left to measure.
  if (std::filesystem::file_size(dir.File("large.jpg")) != kLargeSize) {
    state.SkipWithError("incomplete file");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}

void BM_CurlLargeFile(benchmark::State& state) {
  trawlix::testing::TempDir dir;
  Run(state, "curl -s -o " + dir.File("large.jpg") + " " + Server().Url("/large.jpg"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}

// Eight slots; a freed slot takes the next URL at once, as the dispatcher does.
void BM_TrawlixSmallImages(benchmark::State& state) {
  trawlix::testing::TempDir dir;
  trawlix::TransferPool pool;
  trawlix::TImageDownloads downloads(pool);
  // All zero from the start, as C++20 value-initialises a default-constructed atomic; fill reads
  // zero as free.
  std::atomic<int32_t> slots[8];
  int saved = 0;
  downloads.OnComplete = [&](const trawlix::ImageFacts& image, trawlix::PartialFile& file,
                             const trawlix::ImageFormat*) {
    // Only a commit that returns Done counts, so an image that misses its final name shows up in
    // the total below.
    if (file.CommitAs(image.path) == trawlix::PartialFile::Commit::Done) ++saved;
  };
  int round = 0;
  for (auto _ : state) {
    int next = 0;
    ++round;  // a download never replaces a file: each round writes new names
    // Captures next by reference, which lives for one iteration only, so the downloads must have
    // drained before the iteration ends.
    const auto fill = [&] {
      for (int slot = 0; slot < 8 && next < kSmallCount; ++slot) {
        if (slots[slot].load(std::memory_order_acquire) != 0) continue;
        // Marked as taken before the start, so that a later scan passes over this slot until it is
        // zero again.
        slots[slot].store(1);
        downloads.Start({.image = {.url = SmallUrl(next),
                                   .path = dir.File(std::to_string(round) + "_" +
                                                    std::to_string(next) + ".gif")}},
                        slot, slots[slot], {});
        ++next;
      }
    };
    // Set before the first fill, which starts eight downloads; later calls top up the free slots
    // until next reaches 200.
    downloads.OnFinished = fill;
    fill();
    WaitForDownloads(downloads);
  }
  // saved runs on over all rounds: three iterations must give 600.
  if (saved != kSmallCount * static_cast<int>(state.iterations())) {
    state.SkipWithError("images missing");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSmallCount));
}

void BM_CurlParallelSmallImages(benchmark::State& state) {
  trawlix::testing::TempDir dir;
  std::string command = "curl -s --parallel --parallel-max 8";
  for (int i = 0; i < kSmallCount; ++i) {
    // The quotes keep the shell from reading the ? in the URL as a file name pattern.
    command += " -o " + dir.File(std::to_string(i) + ".gif") + " '" + SmallUrl(i) + "'";
  }
  Run(state, command);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSmallCount));
}

// From a cancel to the fetch's result, for a fetch blocked waiting for a server that never
// answers: how fast a time-out or a stop frees a page fetch.
void BM_KillBlockedFetch(benchmark::State& state) {
  Route stalled;
  stalled.body = "never";
  // Ten minutes, far longer than the benchmark waits, so the fetch ends by the cancel and not by
  // an answer.
  stalled.delayBeforeHeadMs = 600000;
  Server().Add("/stalled", stalled);
  trawlix::TransferPool pool;
  trawlix::TMFHttpGet get(pool);
  for (auto _ : state) {
    state.PauseTiming();
    // A request count above this one shows that the server has the new request, so the cancel
    // meets a fetch that is already waiting for its answer. All of this stays outside the timing.
    const size_t before = Server().Requests().size();
    bool ended = false;
    const trawlix::FetchId id =
        get.Fetch({.url = Server().Url("/stalled"), .agent = ""},
                  [&](trawlix::FetchId, trawlix::PageResult&) { ended = true; });
    while (Server().Requests().size() == before) QCoreApplication::processEvents();
    state.ResumeTiming();
    // The measured time runs from here until the callback sets ended, which it holds by reference;
    // the loop below therefore has to finish before the iteration does.
    get.Cancel(id);
    while (!ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
}

// The fixed count keeps the library from choosing its own, which for so short a timed part could
// mean very many untimed set-ups.
BENCHMARK(BM_KillBlockedFetch)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_TrawlixLargeFile)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlLargeFile)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrawlixSmallImages)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlParallelSmallImages)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN because the event loop needs a QCoreApplication before any
// benchmark runs. The proxy variables are cleared first, as the curl processes inherit this
// environment.
int main(int argc, char** argv) {
  trawlix::testing::ClearProxyEnvironment();
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
