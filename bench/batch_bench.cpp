// A batch of start URLs, each one small page with one image, served on loopback:
//   - jobs per second over 1,000 start URLs of eight hosts (127.0.0.1 to 127.0.0.8) with
//     --jobs 1 and --jobs 8, beside wget2 -i of the same list (--max-threads 8, the page and
//     its image), in the same run;
//   - the cost per job of a batch of 100, 1,000 and 10,000 start URLs of one host, so of one
//     job folder whose record grows with every job, beside wget2 -i of the same list.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/run_command.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace {

using trawlix::testing::LoopbackServer;
using trawlix::testing::Route;
using trawlix::testing::TempDir;

// Pages p<i>.html with one image i<i>.png each, every image its own content.
std::vector<std::string> Serve(LoopbackServer& server, const std::string& host, int count,
                               int first) {
  std::vector<std::string> urls;
  const std::string base = "http://" + host + ":" + std::to_string(server.Port());
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    server.Add("/p" + n + ".html",
               Route::Page("<html><body><img src=\"/i" + n + ".png\"></body></html>"));
    std::string image = "#" + n + ";";
    image.resize(2000, 'i');
    server.Add("/i" + n + ".png", Route::Page(std::move(image), "image/png"));
    urls.push_back(base + "/p" + n + ".html");
  }
  return urls;
}

using trawlix::bench::Seconds;

size_t CountImages(const std::string& folder) {
  size_t count = 0;
  if (!std::filesystem::exists(folder)) return 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".png") ++count;
  }
  return count;
}

std::string WriteList(const TempDir& dir, const std::string& name,
                      const std::vector<std::string>& urls) {
  std::string list;
  for (const std::string& url : urls) list += url + "\n";
  trawlix::testing::WriteFile(dir.File(name), list);
  return dir.File(name);
}

double Trawlix(const TempDir& dir, const std::string& list, const std::string& out, int jobs) {
  // A profiler, for one, goes in front of the harvester: BENCH_COMMAND_PREFIX="perf record --".
  const char* prefix = std::getenv("BENCH_COMMAND_PREFIX");
  return Seconds("XDG_CONFIG_HOME=" + dir.File("config") + " " + (prefix ? prefix : "") +
                 " " TRAWLIX_HARVEST_PATH " --save-path " + out + " --jobs " +
                 std::to_string(jobs) +
                 " --depth 1 --no-size --no-url-include --no-url-exclude --no-page-include "
                 "--no-page-exclude --input-file " +
                 list + " 2>/dev/null");
}

}  // namespace

int main() {
  trawlix::testing::ClearProxyEnvironment();
  const bool haveWget2 = std::system("command -v wget2 >/dev/null 2>&1") == 0;

  // Jobs side by side.
  {
    constexpr int kHosts = 8;
    constexpr int kUrls = 1000;
    std::vector<std::unique_ptr<LoopbackServer>> servers;
    std::vector<std::vector<std::string>> byHost(kHosts);
    for (int h = 0; h < kHosts; ++h) {
      const std::string host = "127.0.0." + std::to_string(h + 1);
      servers.push_back(std::make_unique<LoopbackServer>(host));
      byHost[h] = Serve(*servers.back(), host, kUrls / kHosts, h * kUrls);
    }
    // The hosts take turns in the list, as a list of many sites would have them.
    std::vector<std::string> urls;
    for (int i = 0; i < kUrls / kHosts; ++i) {
      for (int h = 0; h < kHosts; ++h) urls.push_back(byHost[h][i]);
    }
    TempDir dir;
    const std::string list = WriteList(dir, "list.txt", urls);
    std::printf("%-34s %9s %9s %9s\n", "1,000 start URLs, 8 hosts", "seconds", "jobs/s", "saved");
    double wget2 = 0;
    if (haveWget2) {
      wget2 = Seconds("wget2 -q -p --max-threads=8 -P " + dir.File("wget2") + " -i " + list +
                      " >/dev/null 2>&1");
      std::printf("%-34s %9.2f %9.0f %9zu\n", "wget2 -i --max-threads 8", wget2, kUrls / wget2,
                  CountImages(dir.File("wget2")));
    }
    for (const int jobs : {1, 8}) {
      const std::string out = dir.File("trawlix" + std::to_string(jobs));
      const double seconds = Trawlix(dir, list, out, jobs);
      std::printf("%-34s %9.2f %9.0f %9zu",
                  ("trawlix-harvest --jobs " + std::to_string(jobs)).c_str(), seconds,
                  kUrls / seconds, CountImages(out));
      if (haveWget2) std::printf("   %.2f of wget2's jobs/s", wget2 / seconds);
      std::printf("\n");
    }
  }

  // The cost per job as the one folder's record grows.
  std::printf("\n%-24s %9s %9s %9s %9s %9s\n", "start URLs of one host", "seconds", "ms/job",
              "saved", "wget2 s", "/wget2");
  for (const int count : {100, 1000, 10000}) {
    LoopbackServer server;
    const std::vector<std::string> urls = Serve(server, "127.0.0.1", count, 0);
    TempDir dir;
    const std::string list = WriteList(dir, "list.txt", urls);
    const std::string out = dir.File("trawlix");
    const double seconds = Trawlix(dir, list, out, 1);
    std::printf("%-24d %9.2f %9.2f %9zu", count, seconds, seconds * 1000 / count, CountImages(out));
    if (haveWget2) {
      const double wget2 = Seconds("wget2 -q -p --max-threads=8 -P " + dir.File("wget2") + " -i " +
                                   list + " >/dev/null 2>&1");
      std::printf(" %9.2f %9.2f", wget2, seconds / wget2);
    }
    std::printf("\n");
  }
  return 0;
}
